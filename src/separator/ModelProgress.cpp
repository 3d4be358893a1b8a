// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/ModelProgress.h"

#include <algorithm>
#include <cmath>

ModelProgress::ModelProgress(
    std::function<void(double)> report, double start, double end, std::function<Clock::time_point()> now)
    : m_report(std::move(report))
    , m_now(std::move(now))
    , m_start(start)
    , m_end(end)
    , m_reported(start)
{
}

void ModelProgress::update(std::int64_t done, std::int64_t total)
{
    const double fraction = std::clamp(double(done) / double(std::max<std::int64_t>(total, 1)), 0.0, 1.0);
    const double value = std::round((m_start + (m_end - m_start) * fraction) * 1000.0) / 1000.0;
    if (value <= m_reported || value >= m_end)
        return;
    const Clock::time_point now = m_now();
    if (m_hasReported && now - m_last < kInterval)
        return;
    m_hasReported = true;
    m_last = now;
    m_reported = value;
    m_report(value);
}
