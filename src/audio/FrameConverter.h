// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <vector>

struct AVChannelLayout;
struct AVFrame;

/// Turns decoded FFmpeg audio frames into interleaved floats of one channel layout and rate:
/// the ones announced when the file was opened. A stream may change its layout, rate or sample
/// format midway (a broadcast switching from 5.1 to stereo, joined MP3s); the conversion is set
/// up again for the first frame that differs, so what comes out never changes shape. Blocking;
/// one thread.
class FrameConverter
{
public:
    /// Output in `layout` (an unordered layout is taken in FFmpeg's default order for its
    /// channel count) at `rate`.
    FrameConverter(const AVChannelLayout& layout, int rate);
    /// Output of `channels` channels in FFmpeg's default order at `rate`.
    FrameConverter(int channels, int rate);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    int channels() const;
    int sampleRate() const;

    /// Converts `frame` into `out` (resized to what was made); returns the frames made, or a
    /// negative FFmpeg error code.
    int convert(const AVFrame* frame, std::vector<float>& out);
    /// Hands out what a rate conversion still holds at the end of the stream; same return.
    int flush(std::vector<float>& out);
    /// Drops what a rate conversion holds (after a seek).
    void reset();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
