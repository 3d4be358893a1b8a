// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela::neural {

/// How many segments of a song run at once, each on an equal share of the compute threads.
/// One segment rarely keeps many cores busy (its layers are short and partly serial), so
/// several at once can be faster; which is fastest depends on the CPU, its caches and the
/// model. So the first segments of every song try each width that divides the threads (one
/// batch each, real work, nothing computed twice) and the fastest per segment is kept.
/// VELA_SEGMENTS_AT_ONCE=N fixes the width instead (for benchmarks).
class SegmentSplit
{
public:
    SegmentSplit() = default;
    SegmentSplit(int threads, int64_t segments);

    int threads() const { return m_threads; }
    /// Segments to run at once next.
    int width() const;
    /// A batch of `segments` run at once took `seconds`.
    void record(int segments, double seconds);
    /// The trial's figures and the choice, e.g. "1x2 4.1 s, 2x1 3.6 s per segment: 2x1".
    std::string summary() const;
    /// The summary of the last split decided in this process (empty before).
    static std::string last();

private:
    int m_threads = 1;
    std::vector<int> m_widths;
    std::vector<double> m_perSegment;
    size_t m_trial = 0;
    int m_chosen = 1;
};

} // namespace vela::neural
