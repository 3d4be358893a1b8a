// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vela::neural {

class ModelBag;

/// Applies a model bag to a song as a stream: the song is split into overlapping segments
/// of the model's length, each separated on its own and cross-faded with triangular weights,
/// exactly as the reference split apply does (no random shifts, overlap 0.25 by default).
/// Only a few segments of input and output are held at any time.
/// Thread: one thread drives push()/finish(); the callbacks run on that thread.
class StreamingApply
{
public:
    /// Finished output, in order, frames [offset, offset+frames): planar,
    /// out[source * channels + channel] points at `frames` floats.
    using Sink = std::function<void(const float* const* out, int64_t frames)>;
    /// After every finished model segment (all models of a bag counted); return false to stop:
    /// push()/finish() then return false promptly.
    using SegmentCallback = std::function<bool(int64_t segmentsDone, int64_t segmentsTotal)>;

    StreamingApply(std::shared_ptr<const ModelBag> model, int64_t totalFrames, Sink sink,
        SegmentCallback onSegment, double overlap = 0.25);
    ~StreamingApply();
    StreamingApply(const StreamingApply&) = delete;
    StreamingApply& operator=(const StreamingApply&) = delete;

    /// Input in order, interleaved audioChannels() floats per frame, at sampleRate().
    /// Returns false when stopped. Pushing more than totalFrames in all throws std::logic_error.
    bool push(const float* interleaved, int64_t frames);
    /// After totalFrames were pushed: computes the rest and delivers everything left.
    /// Returns false when stopped.
    bool finish();

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

/// Threads for the compute library (intra-op); 0 = all cores.
/// Thread: call before starting work, not while a push()/finish() runs.
void setComputeThreads(int threads);

} // namespace vela::neural
