// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/StemSource.h"

#include <memory>
#include <vector>

class FrameConverter;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

/// One audio stream of a file decoded with FFmpeg, for the formats libsndfile does not read
/// (AAC, ALAC, WMA, …) and for one stream of a file that holds several. Seeks are sample-exact
/// where the container gives timestamps: the decoder starts at the packet before the frame and
/// drops what comes before it. The channels and rate announced at open hold to the end, should
/// the stream change its layout or rate midway. Blocking; one thread at a time.
class FfmpegStemSource final : public StemSource
{
public:
    /// Opens `streamIndex` of the file, or its best audio stream for -1. Throws
    /// `AudioEngineError`: fileNotFound, unsupportedFormat (no audio stream, no decoder, no
    /// channels), platformError (FFmpeg's message).
    explicit FfmpegStemSource(const QUrl& url, int streamIndex = -1);
    ~FfmpegStemSource() override;

    int channelCount() const override { return m_channelCount; }
    double sampleRate() const override { return m_sampleRate; }
    /// The length the container announces; the decoded stream may be a little longer or shorter.
    std::int64_t frameCount() const override { return m_frameCount; }
    bool isLengthExact() const override { return false; }

    void seek(std::int64_t frame) override;
    std::int64_t read(float* out, std::int64_t frames) override;

private:
    void release();
    bool decodeMore();
    // Converts the decoded frame, or with `flush` what the conversion holds at the end.
    void takeFrame(bool flush);
    [[noreturn]] void throwError(int code) const;

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_decoder = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    std::unique_ptr<FrameConverter> m_converter;
    int m_stream = -1;
    int m_channelCount = 0;
    double m_sampleRate = 0.0;
    std::int64_t m_frameCount = 0;
    std::int64_t m_position = 0; // the frame `read` gives next
    std::int64_t m_dropUntil = -1; // after a seek: samples before this frame are dropped
    std::int64_t m_decodedFrame = 0; // the frame the next decoded sample is, without timestamps
    bool m_ended = false;
    std::vector<float> m_pending; // decoded, interleaved, not yet read
    std::vector<float> m_converted;
    std::size_t m_pendingOffset = 0; // in frames
};
