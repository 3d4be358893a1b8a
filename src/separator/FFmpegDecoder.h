// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
struct SwrContext;

/// Decodes the best audio stream of any file FFmpeg opens into interleaved floats at the
/// stream's own rate: mono stays mono, stereo stays stereo, more channels are mixed down to
/// stereo. Blocking; one thread.
class FFmpegDecoder
{
public:
    /// Called with each decoded block.
    using Sink = std::function<void(const float* interleaved, std::int64_t frames)>;

    /// Opens the file; false with FFmpeg's reason when it cannot be decoded.
    bool open(const std::string& path, std::string* error);
    ~FFmpegDecoder();

    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    /// Decodes everything; false with a reason on a decoding error.
    bool decode(const Sink& sink, std::string* error);

private:
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwrContext* m_swr = nullptr;
    int m_stream = -1;
    int m_rate = 0;
    int m_channels = 0;
};
