// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
class FrameConverter;

/// Decodes the best audio stream of any file FFmpeg opens into interleaved floats at the
/// stream's own rate: mono stays mono, stereo stays stereo, more channels are mixed down to
/// stereo. The channels and rate announced at open hold to the end, should the stream change
/// its layout or rate midway. Blocking; one thread.
class FFmpegDecoder
{
public:
    /// Called with each decoded block.
    using Sink = std::function<void(const float* interleaved, std::int64_t frames)>;

    /// Opens the file; false with FFmpeg's reason when it cannot be decoded.
    bool open(const std::string& path, std::string* error);
    FFmpegDecoder();
    ~FFmpegDecoder();

    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    /// The length the container announces, in frames; -1 when it announces none.
    std::int64_t announcedFrames() const { return m_announcedFrames; }
    /// Decodes everything; false with a reason on a decoding error.
    bool decode(const Sink& sink, std::string* error);

private:
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    std::unique_ptr<FrameConverter> m_converter;
    int m_stream = -1;
    int m_rate = 0;
    int m_channels = 0;
    std::int64_t m_announcedFrames = -1;
};
