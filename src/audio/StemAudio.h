// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

class DecodedStem;

/// A stem as the mixer plays it: frames at the mixer's rate, read by the real-time thread
/// without locking or waiting. Either decoded whole in memory (`DecodedStem`) or streamed from
/// its file into a cache ahead of the play position (`StreamedStem`).
class StemAudio
{
public:
    virtual ~StemAudio() = default;

    virtual int channelCount() const = 0;
    virtual std::int64_t frameCount() const = 0;

    /// The stem whole in memory, for the mixer's direct path; null for a streamed stem.
    virtual const DecodedStem* decoded() const noexcept { return nullptr; }

    /// Real-time. Whether the frame at `frame` can be read now (or never will be: past the end,
    /// or the stem failed).
    virtual bool isReady(std::int64_t frame) const noexcept = 0;
    /// Real-time. Copies frames [frame, frame + count) of every channel into `planes` (count <=
    /// frameCount() - frame). Frames that are not there yet are written as silence; returns
    /// false when there were any.
    virtual bool read(std::int64_t frame, int count, float* const* planes) const noexcept = 0;
    /// Real-time. For a stem still being separated, the frame playback must wait at until more
    /// is written; the largest value for a stem that is all there.
    virtual std::int64_t readyEnd() const noexcept { return std::numeric_limits<std::int64_t>::max(); }
};

using StemAudioPtr = std::shared_ptr<const StemAudio>;
