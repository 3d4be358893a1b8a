// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vela::neural {

/// One model's pass over one song, as a stream: input pushed in order, finished output delivered
/// in order through the sink. Each family reproduces its reference's own chunking behind this.
/// Thread: one thread drives push()/finish(); the callbacks run on that thread.
class ChunkedApply
{
public:
    /// Finished output, in order: planar, out[source * channels + channel] points at `frames`
    /// floats.
    using Sink = std::function<void(const float* const* out, int64_t frames)>;
    /// After every finished chunk; return false to stop: push()/finish() then return false
    /// promptly.
    using SegmentCallback = std::function<bool(int64_t segmentsDone, int64_t segmentsTotal)>;

    virtual ~ChunkedApply() = default;
    /// Input in order, interleaved audioChannels() floats per frame, at sampleRate().
    /// Returns false when stopped. Pushing more than the announced total throws std::logic_error.
    virtual bool push(const float* interleaved, int64_t frames) = 0;
    /// After every frame was pushed: computes the rest and delivers everything left.
    /// Returns false when stopped.
    virtual bool finish() = 0;
};

/// A loaded separation model of any family, immutable once loaded, so one model may serve
/// several applies (and threads) at once.
class SeparationModel
{
public:
    virtual ~SeparationModel() = default;
    /// Source names in output order, e.g. drums, bass, other, vocals.
    virtual const std::vector<std::string>& sources() const = 0;
    virtual int sampleRate() const = 0;
    virtual int audioChannels() const = 0;
    /// Frames the model computes at once (one chunk or segment), for progress estimates.
    virtual int64_t chunkFrames() const = 0;
    /// Whether the model's output with its matrix work in bfloat16 was measured to stay within
    /// 40 dB of float32 on every source (the bar of --precision auto).
    virtual bool bfloat16Accurate() const { return false; }
    /// A streamed apply over a song of `totalFrames` frames.
    virtual std::unique_ptr<ChunkedApply> makeApply(
        int64_t totalFrames, ChunkedApply::Sink sink, ChunkedApply::SegmentCallback onSegment) const = 0;
};

} // namespace vela::neural
