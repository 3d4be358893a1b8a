// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

/// Turns finished model segments into "progress" values between a step's start and end (by
/// default 0.30 and 0.82, a whole one-model run): rounded to three decimals, only ever rising,
/// never reaching the end value (whoever finishes the step reports that), and at most four a
/// second. One thread.
class ModelProgress
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kStart = 0.30;
    static constexpr double kEnd = 0.82;
    static constexpr std::chrono::milliseconds kInterval {250};

    explicit ModelProgress(std::function<void(double)> report, double start = kStart, double end = kEnd,
        std::function<Clock::time_point()> now = Clock::now);
    void update(std::int64_t done, std::int64_t total);

private:
    std::function<void(double)> m_report;
    std::function<Clock::time_point()> m_now;
    double m_start;
    double m_end;
    double m_reported;
    bool m_hasReported = false;
    Clock::time_point m_last;
};
