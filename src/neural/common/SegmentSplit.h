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
/// The very first segment runs alone and untimed: it pays the heap's growth and the kernels'
/// set-up, which would make one at a time look slower than it is. Every segment in flight holds
/// its own activations, so a wider split is kept only when it saves at least kWiderGain of the
/// time per segment over the narrower one. On two threads the trial is not run: there, one
/// segment on both threads was as fast or faster for HT Demucs and MDX23C and a pair of
/// segments only 7 % faster for a RoFormer, while the trial's pair alone raised the peak memory
/// by a segment's activations (MDX23C DrumSep: 1.46 to 2.72 GB).
/// VELA_SEGMENTS_AT_ONCE=N fixes the width instead (for benchmarks).
class SegmentSplit
{
public:
    static constexpr double kWiderGain = 0.10;
    static constexpr int kFewestThreadsToTry = 4;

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
    bool m_warmingUp = false;
    size_t m_trial = 0;
    int m_chosen = 1;
};

} // namespace vela::neural
