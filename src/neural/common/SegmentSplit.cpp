// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/SegmentSplit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vela::neural {

namespace {

// Guards g_last, which any instance's record() writes and last() reads.
std::mutex g_lastMutex;
std::string g_last;

} // namespace

SegmentSplit::SegmentSplit(int threads, int64_t segments)
    : m_threads(std::max(1, threads))
{
    // A valid override skips the trial. m_widths stays empty and warm-up stays off, so width()
    // returns n from the first call.
    if (const char* fixed = std::getenv("VELA_SEGMENTS_AT_ONCE")) {
        const int n = std::atoi(fixed);
        if (n >= 1 && n <= m_threads) {
            m_chosen = n;
            return;
        }
    }
    int trialSegments = 0;
    // Candidate widths are the divisors of the thread count, narrowest first. On 8 threads they
    // are 1, 2, 4 and 8, which makes 15 trial segments.
    for (int w = 1; w <= m_threads; ++w)
        if (m_threads % w == 0) {
            m_widths.push_back(w);
            trialSegments += w;
        }
    // A trial (after its untimed first segment) pays off only when most of the song runs after it.
    if (m_threads < kFewestThreadsToTry || segments < 2 * (1 + trialSegments))
        m_widths.clear();
    // The untimed warm-up segment is only needed when a trial follows.
    m_warmingUp = !m_widths.empty();
}

int SegmentSplit::width() const
{
    if (m_warmingUp)
        return 1;
    // During the trial each width is handed out once, in turn. Afterwards the chosen width is
    // returned, which defaults to 1.
    return m_trial < m_widths.size() ? m_widths[m_trial] : m_chosen;
}

void SegmentSplit::record(int segments, double seconds)
{
    if (m_warmingUp) {
        m_warmingUp = false;
        return;
    }
    // A batch of another size, or one after the trial, does not advance the trial.
    if (m_trial >= m_widths.size() || segments != m_widths[m_trial])
        return;
    // Stored per segment so that batches of different widths compare fairly.
    m_perSegment.push_back(seconds / segments);
    if (++m_trial < m_widths.size())
        return;
    // Widths are tried narrowest first; a wider one must beat the kept one by the margin.
    size_t best = 0;
    // Each width is compared against the current best, not its neighbour. For example, at 4.0, 3.7
    // and 3.5 s, 3.7 is not below 3.6 so width 1 stays, but 3.5 is, so the third width wins.
    for (size_t i = 1; i < m_perSegment.size(); ++i)
        if (m_perSegment[i] < m_perSegment[best] * (1.0 - kWiderGain))
            best = i;
    m_chosen = m_widths[best];
    const std::lock_guard lock(g_lastMutex);
    g_last = summary();
}

std::string SegmentSplit::summary() const
{
    std::string text;
    char item[64];
    for (size_t i = 0; i < m_perSegment.size(); ++i) {
        // Prints width x threads per segment; for example, width 2 on 8 threads prints "2x4".
        std::snprintf(item, sizeof item, "%s%dx%d %.2f s", i ? ", " : "", m_widths[i],
            m_threads / m_widths[i], m_perSegment[i]);
        text += item;
    }
    std::snprintf(
        item, sizeof item, "%s%dx%d", text.empty() ? "" : " per segment: ", m_chosen, m_threads / m_chosen);
    return text + item;
}

std::string SegmentSplit::last()
{
    const std::lock_guard lock(g_lastMutex);
    return g_last;
}

} // namespace vela::neural
