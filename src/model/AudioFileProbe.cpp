// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/AudioFileProbe.h"

#include "audio/FfmpegInput.h"

#include <QFile>
#include <cmath>
#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

// Finds an audio file's decoded sample rate, channel count and length in frames. It tries
// libsndfile's header first and falls back to FFmpeg, which must decode one frame to learn the
// real rate. Each FFmpeg object is held by a unique_ptr with a small deleter, so every early
// return releases whatever was opened so far. An empty path is refused before either library sees
// it.
std::optional<AudioFileProbe::Facts> AudioFileProbe::read(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    if (auto facts = readWithSndfile(path))
        return facts;
    return readWithFFmpeg(path);
}

std::optional<AudioFileProbe::Facts> AudioFileProbe::readWithSndfile(const QString& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    sf_close(file);
    // A header that opens but reports no rate or no channels counts as unreadable, so FFmpeg still
    // gets its turn.
    if (info.samplerate <= 0 || info.channels <= 0)
        return std::nullopt;
    return Facts {double(info.samplerate), info.channels, info.frames};
}

namespace {
// The FFmpeg free functions take a pointer to the pointer, so each deleter passes the address of
// its own copy of the argument.
struct FormatCloser
{
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
} // namespace

std::optional<AudioFileProbe::Facts> AudioFileProbe::readWithFFmpeg(const QString& path)
{
    // A file that is not audio is an expected outcome here, not something to print.
    av_log_set_level(AV_LOG_QUIET);

    AVFormatContext* raw = nullptr;
    if (FfmpegInput::open(&raw, QFile::encodeName(path).constData()) < 0)
        return std::nullopt;
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return std::nullopt;
    const AVCodec* codec = nullptr;
    // Asks FFmpeg for its best-ranked audio stream, which also yields that stream's decoder in
    // codec; a negative index means the file has no usable audio stream.
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return std::nullopt;
    AVStream* stream = format->streams[index];

    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::nullopt;

    // The container may state the coded rate (half the output rate for HE-AAC), so the
    // rate and channel count are taken from the first decoded frame.
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    int sampleRate = 0;
    int channels = 0;
    // Stops at the first decoded frame. Packets from other streams, or ones the decoder rejects,
    // are skipped. A decoder that needs several packets before its first frame simply keeps
    // reading until end of file.
    while (sampleRate == 0 && av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0) {
            if (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
                sampleRate = frame->sample_rate;
                channels = frame->ch_layout.nb_channels;
            }
        }
        // Unreferenced on every pass, whether used or skipped, so the next av_read_frame fills an
        // empty packet.
        av_packet_unref(packet.get());
    }
    if (sampleRate <= 0 || channels <= 0)
        return std::nullopt;

    double seconds = 0.0;
    // The stream's own duration, in its time base, is preferred. The container's duration, in
    // AV_TIME_BASE units, is the fallback. With neither, frames comes out as 0.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = double(stream->duration) * av_q2d(stream->time_base);
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        seconds = double(format->duration) / AV_TIME_BASE;
    // Frames are derived from seconds at the decoded rate, rounded: 10.5 s at 48000 Hz gives
    // 504000.
    return Facts {
        double(sampleRate), channels, static_cast<std::int64_t>(std::llround(seconds * sampleRate))};
}
