// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FfmpegStemSource.h"

#include "audio/AudioEngineError.h"
#include "audio/FfmpegInput.h"
#include "audio/FrameConverter.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

FfmpegStemSource::FfmpegStemSource(const QUrl& url, int streamIndex)
{
    // Only local files are opened. A URL that is not a local file gives an empty path, and that
    // reports fileNotFound, as a directory does.
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw AudioEngineError::fileNotFound(url);
    // This silences FFmpeg's log for the whole process, so failures surface only as the errors
    // thrown here.
    av_log_set_level(AV_LOG_QUIET);
    if (const int error = FfmpegInput::open(&m_format, QFile::encodeName(path).constData()); error < 0)
        throwError(error);
    // From here on the format context is open. Each throw passes through release, because no
    // destructor runs for a constructor that throws.
    try {
        if (const int error = avformat_find_stream_info(m_format, nullptr); error < 0)
            throwError(error);
        const AVCodec* codec = nullptr;
        // For -1 FFmpeg chooses the best audio stream. A requested index that is not usable audio,
        // or that has no decoder, is refused as unsupported.
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, streamIndex, -1, &codec, 0);
        if (m_stream < 0 || !codec)
            throw AudioEngineError::unsupportedFormat();
        const AVStream* stream = m_format->streams[m_stream];
        m_decoder = avcodec_alloc_context3(codec);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_decoder || !m_packet || !m_frame)
            throw AudioEngineError::unsupportedFormat();
        if (const int error = avcodec_parameters_to_context(m_decoder, stream->codecpar); error < 0)
            throwError(error);
        if (const int error = avcodec_open2(m_decoder, codec, nullptr); error < 0)
            throwError(error);
        m_channelCount = m_decoder->ch_layout.nb_channels;
        m_sampleRate = double(m_decoder->sample_rate);
        if (m_channelCount <= 0 || m_sampleRate <= 0)
            throw AudioEngineError::unsupportedFormat();
        m_converter = std::make_unique<FrameConverter>(m_decoder->ch_layout, m_decoder->sample_rate);
        // The length comes from the stream's duration rescaled to the decoder's rate, or else from
        // the container's duration in AV_TIME_BASE units. For example, 10 s at 44.1 kHz is 441000
        // frames. If neither is known, it stays 0.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            m_frameCount
                = av_rescale_q(stream->duration, stream->time_base, AVRational {1, m_decoder->sample_rate});
        else if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
            m_frameCount = av_rescale(m_format->duration, m_decoder->sample_rate, AV_TIME_BASE);
    } catch (...) {
        release();
        throw;
    }
}

FfmpegStemSource::~FfmpegStemSource()
{
    release();
}

void FfmpegStemSource::release()
{
    m_converter.reset();
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_decoder);
    avformat_close_input(&m_format);
}

void FfmpegStemSource::throwError(int code) const
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw AudioEngineError::platformError(QString::fromUtf8(text));
}

void FfmpegStemSource::seek(std::int64_t frame)
{
    // Seeking to the frame that `read` gives next leaves the decoder and buffers untouched, so
    // reading continues seamlessly.
    if (frame == m_position)
        return;
    const AVStream* stream = m_format->streams[m_stream];
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    // The frame becomes a stream timestamp at the output rate. For example, frame 44100 at 44.1
    // kHz in a 1/1000 time base is start + 1000.
    const std::int64_t timestamp
        = start + av_rescale_q(frame, AVRational {1, m_converter->sampleRate()}, stream->time_base);
    // The BACKWARD flag lands on a packet at or before the target, so the frames before the target
    // are decoded and then dropped rather than skipped.
    if (av_seek_frame(m_format, m_stream, timestamp, AVSEEK_FLAG_BACKWARD) < 0) {
        // No seeking in this file: decode from the start and drop up to the frame.
        if (const int error = av_seek_frame(m_format, m_stream, start, AVSEEK_FLAG_BACKWARD); error < 0)
            throwError(error);
    }
    // Everything decoded or converted before the seek is discarded, so no old sample follows the
    // new position.
    avcodec_flush_buffers(m_decoder);
    m_converter->reset();
    m_pending.clear();
    m_pendingOffset = 0;
    m_ended = false;
    m_decodedFrame = -1; // known from the next frame's timestamp
    m_dropUntil = frame;
    m_position = frame;
}

void FfmpegStemSource::takeFrame(bool flush)
{
    // Flushed samples carry no timestamp of their own, so the running m_decodedFrame stays as
    // their first frame.
    const int count = flush ? m_converter->flush(m_converted) : m_converter->convert(m_frame, m_converted);
    if (count < 0)
        throwError(count);
    const int rate = m_converter->sampleRate();
    const AVStream* stream = m_format->streams[m_stream];
    std::int64_t first = m_decodedFrame;
    if (!flush && m_frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        // For example, a timestamp of start + 500 in a 1/1000 base at 48 kHz gives first = 24000.
        first = av_rescale_q(m_frame->best_effort_timestamp - start, stream->time_base, AVRational {1, rate});
    }
    if (first < 0 && m_decodedFrame < 0)
        first = m_dropUntil; // no timestamps at all after a seek: the best guess
    m_decodedFrame = first + count;
    int skip = 0;
    if (m_dropUntil >= 0) {
        // This counts the samples in this block that come before the seek target. With a target of
        // 24100, first = 24000 and count = 1024, skip is 100. Dropping ends with the first block
        // that reaches past the target.
        skip = int(std::clamp<std::int64_t>(m_dropUntil - first, 0, count));
        if (first + count > m_dropUntil)
            m_dropUntil = -1;
    }
    // A block that lies wholly before the target adds nothing to m_pending.
    if (skip == count)
        return;
    const auto channels = std::size_t(m_channelCount);
    // m_pending is replaced, not extended. `read` empties it before decodeMore runs, so no unread
    // samples are lost.
    m_pending.assign(m_converted.begin() + std::ptrdiff_t(std::size_t(skip) * channels),
        m_converted.begin() + std::ptrdiff_t(std::size_t(count) * channels));
    m_pendingOffset = 0;
}

bool FfmpegStemSource::decodeMore()
{
    while (!m_ended) {
        // Each pass asks for a decoded frame first. EAGAIN means the decoder wants another packet,
        // which is read below.
        const int received = avcodec_receive_frame(m_decoder, m_frame);
        if (received == 0) {
            takeFrame(false);
            av_frame_unref(m_frame);
            // A frame whose samples were all dropped leaves nothing pending, so decoding goes on.
            if (!m_pending.empty())
                return true;
            continue;
        }
        if (received == AVERROR_EOF) {
            m_ended = true;
            takeFrame(true); // what a rate conversion still holds
            return !m_pending.empty();
        }
        if (received != AVERROR(EAGAIN))
            throwError(received);
        const int readError = av_read_frame(m_format, m_packet);
        if (readError == AVERROR_EOF) {
            // A null packet puts the decoder into draining. Later receives give the frames it
            // still holds, then EOF.
            avcodec_send_packet(m_decoder, nullptr); // drain
            continue;
        }
        if (readError < 0)
            throwError(readError);
        // Packets of other streams are only released.
        if (m_packet->stream_index == m_stream) {
            const int sent = avcodec_send_packet(m_decoder, m_packet);
            // A damaged packet is skipped, as players do; anything else is an error.
            if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
                av_packet_unref(m_packet);
                throwError(sent);
            }
        }
        av_packet_unref(m_packet);
    }
    return false;
}

std::int64_t FfmpegStemSource::read(float* out, std::int64_t frames)
{
    std::int64_t done = 0;
    while (done < frames) {
        // This is the number of frames not yet handed out: the pending floats divided by the
        // channel count, minus the offset.
        const std::size_t available = m_pending.size() / std::size_t(m_channelCount) - m_pendingOffset;
        if (available == 0) {
            // Emptied with its offset, so a read after the end finds nothing rather than a
            // stale offset past an empty buffer.
            m_pending.clear();
            m_pendingOffset = 0;
            if (!decodeMore())
                break;
            continue;
        }
        const auto n = std::size_t(std::min<std::int64_t>(frames - done, std::int64_t(available)));
        std::memcpy(out + done * m_channelCount,
            m_pending.data() + m_pendingOffset * std::size_t(m_channelCount),
            n * std::size_t(m_channelCount) * sizeof(float));
        m_pendingOffset += n;
        done += std::int64_t(n);
    }
    // The position advances by the frames actually produced. Fewer than asked means the stream has
    // ended.
    m_position += done;
    return done;
}
