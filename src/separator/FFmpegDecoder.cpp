// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/FFmpegDecoder.h"

#include "audio/FfmpegInput.h"
#include "audio/FrameConverter.h"
#include "separator/StopFlag.h"

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {

// As many as the resampler mixes down from.
constexpr int kMaxChannels = 64;

// FFmpeg's message for a negative status code, written into a zeroed buffer of the size FFmpeg
// provides for it.
std::string describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

FFmpegDecoder::FFmpegDecoder() = default;

// Both calls take the address of a pointer that may still be null and reset it, so an object whose
// open stopped partway is released the same way.
FFmpegDecoder::~FFmpegDecoder()
{
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
}

// Each step depends on the one before it: container, stream info, best audio stream, channel
// check, codec, rate, converter, length. Any failure writes `*error`, which must be non-null, and
// returns false.
bool FFmpegDecoder::open(const std::string& path, std::string* error)
{
    int status = FfmpegInput::open(&m_format, path.c_str());
    if (status < 0) {
        *error = describe(status);
        return false;
    }
    if ((status = avformat_find_stream_info(m_format, nullptr)) < 0) {
        *error = describe(status);
        return false;
    }
    const AVCodec* decoder = nullptr;
    // Returns the stream's index (negative when none is found) and fills `decoder` with a decoder
    // for that stream.
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (m_stream < 0 || !decoder) {
        *error = "it has no audio";
        return false;
    }
    // Decoders refuse an absurd channel count with a bare "Invalid argument": say what is wrong.
    if (const int announced = m_format->streams[m_stream]->codecpar->ch_layout.nb_channels;
        announced > kMaxChannels) {
        *error = "it has " + std::to_string(announced) + " channels; at most " + std::to_string(kMaxChannels)
            + " can be read";
        return false;
    }
    m_codec = avcodec_alloc_context3(decoder);
    // If allocation or parameter copying fails, `status` still holds the non-negative result of
    // the stream-info step, so the generic text is used. Only a failure of avcodec_open2 yields
    // FFmpeg's own message.
    if (!m_codec || avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0
        || (status = avcodec_open2(m_codec, decoder, nullptr)) < 0) {
        *error = status < 0 ? describe(status) : "its audio cannot be decoded";
        return false;
    }
    // More than two channels are mixed down to stereo; the rest keep their count.
    m_channels = m_codec->ch_layout.nb_channels <= 1 ? 1 : 2;
    // The rate announced at open is used for the converter and for the length below.
    m_rate = m_codec->sample_rate;
    if (m_rate <= 0) {
        *error = "it has no sample rate";
        return false;
    }
    m_converter = std::make_unique<FrameConverter>(m_channels, m_rate);
    const AVStream* stream = m_format->streams[m_stream];
    // The stream's duration is rescaled from its time base to frames: 441000 ticks at 1/44100 and
    // rate 44100 give 441000. Otherwise the container duration, counted in AV_TIME_BASE units, is
    // used: 10,000,000 at rate 48000 gives 480000. If neither is known, the length stays -1.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        m_announcedFrames = av_rescale_q(stream->duration, stream->time_base, AVRational {1, m_rate});
    else if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
        m_announcedFrames = av_rescale(m_format->duration, m_rate, AV_TIME_BASE);
    return true;
}

bool FFmpegDecoder::decode(const Sink& sink, std::string* error)
{
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<float> buffer;
    bool ok = true;
    // Pulls every frame the decoder has ready and passes each converted block to `sink`. It
    // returns true once the decoder needs more input or has finished.
    const auto drain = [&]() -> bool {
        while (true) {
            const int status = avcodec_receive_frame(m_codec, frame);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return true;
            if (status < 0) {
                *error = describe(status);
                return false;
            }
            const int converted = m_converter->convert(frame, buffer);
            av_frame_unref(frame);
            if (converted < 0) {
                *error = describe(converted);
                return false;
            }
            if (converted > 0)
                sink(buffer.data(), converted);
            // May throw between frames when a stop was requested; the catch below frees the packet
            // and frame before rethrowing.
            StopFlag::check();
        }
    };
    try {
        // Reading ends at the first negative return of av_read_frame; end of file and read errors
        // are treated alike here.
        while (ok && av_read_frame(m_format, packet) >= 0) {
            if (packet->stream_index == m_stream) {
                const int status = avcodec_send_packet(m_codec, packet);
                // A damaged packet is skipped, as players do.
                if (status >= 0 || status == AVERROR_INVALIDDATA)
                    ok = drain();
                else {
                    *error = describe(status);
                    ok = false;
                }
            }
            // Every packet is unreferenced, whether or not it belongs to the chosen stream.
            av_packet_unref(packet);
        }
        if (ok) {
            // A null packet starts the decoder's draining, after which drain runs until
            // AVERROR_EOF.
            avcodec_send_packet(m_codec, nullptr);
            ok = drain();
        }
        if (ok) {
            // Whatever the converter still buffers is emitted last.
            const int converted = m_converter->flush(buffer);
            if (converted > 0)
                sink(buffer.data(), converted);
        }
    } catch (...) {
        // Exceptions from `sink` or the stop flag leave through here without leaking the packet or
        // frame.
        av_packet_free(&packet);
        av_frame_free(&frame);
        throw;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    return ok;
}
