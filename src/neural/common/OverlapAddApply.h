// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/SeparationModel.h"

#include <torch/types.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace vela::neural {

/// How a chunked model walks a song: chunks of `chunkSize` frames, a new one every
/// chunkSize / numOverlap frames.
struct OverlapAddOptions
{
    int64_t chunkSize = 0;
    int64_t numOverlap = 2;
    int64_t channels = 2;
    int64_t sources = 1;
    /// false: the trainer's chunking for its Demucs models instead: no padding at the song's
    /// ends, no fades (every chunk weighs 1), a chunk running past the end zero-padded.
    bool fadeAndReflect = true;
};

/// Applies a chunk model to a song as a stream, with the chunking of the reference trainer's
/// generic demix: the song is reflect-padded by chunkSize - step at both ends (when longer than
/// twice that), chunks start every step frames, a chunk running past the end is reflect-padded
/// (zero-padded when less than half of it is song), each chunk's output is weighted by linear
/// fades of chunkSize / 10 frames at its ends (none at the song's first and last chunk), and
/// the weighted sum is divided by the summed weights (see fadeAndReflect for the trainer's other
/// mode). Only about two chunks of input and output
/// are held, whatever the song's length.
/// Thread: one thread drives push()/finish(); the callbacks run on that thread.
class OverlapAddApply : public ChunkedApply
{
public:
    /// [1, channels, chunkSize] float -> [1, sources, channels, chunkSize] float.
    using Forward = std::function<torch::Tensor(const torch::Tensor& chunk)>;

    OverlapAddApply(Forward forward, const OverlapAddOptions& options, int64_t totalFrames, Sink sink,
        SegmentCallback onSegment);
    ~OverlapAddApply() override;
    OverlapAddApply(const OverlapAddApply&) = delete;
    OverlapAddApply& operator=(const OverlapAddApply&) = delete;

    bool push(const float* interleaved, int64_t frames) override;
    bool finish() override;

    /// Chunks the song of `totalFrames` takes (the segment callback's total).
    static int64_t chunkCount(const OverlapAddOptions& options, int64_t totalFrames);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vela::neural
