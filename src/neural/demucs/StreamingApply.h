// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/SeparationModel.h"
#include "neural/common/ComputeThreads.h"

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
class StreamingApply : public ChunkedApply
{
public:
    using Sink = ChunkedApply::Sink;
    /// Counts every model of a bag.
    using SegmentCallback = ChunkedApply::SegmentCallback;

    StreamingApply(std::shared_ptr<const ModelBag> model, int64_t totalFrames, Sink sink,
        SegmentCallback onSegment, double overlap = 0.25);
    ~StreamingApply() override;
    StreamingApply(const StreamingApply&) = delete;
    StreamingApply& operator=(const StreamingApply&) = delete;

    /// Input in order, interleaved audioChannels() floats per frame, at sampleRate().
    /// Returns false when stopped. Pushing more than totalFrames in all throws std::logic_error.
    bool push(const float* interleaved, int64_t frames) override;
    /// After totalFrames were pushed: computes the rest and delivers everything left.
    /// Returns false when stopped.
    bool finish() override;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vela::neural
