// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/FFmpegDecoder.h"

#include "separator/StopFlag.h"

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// As many as the resampler mixes down from.
constexpr int kMaxChannels = 64;

std::string describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

FFmpegDecoder::~FFmpegDecoder()
{
    swr_free(&m_swr);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
}

bool FFmpegDecoder::open(const std::string& path, std::string* error)
{
    int status = avformat_open_input(&m_format, path.c_str(), nullptr, nullptr);
    if (status < 0) {
        *error = describe(status);
        return false;
    }
    if ((status = avformat_find_stream_info(m_format, nullptr)) < 0) {
        *error = describe(status);
        return false;
    }
    const AVCodec* decoder = nullptr;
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
    if (!m_codec || avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0
        || (status = avcodec_open2(m_codec, decoder, nullptr)) < 0) {
        *error = status < 0 ? describe(status) : "its audio cannot be decoded";
        return false;
    }
    AVChannelLayout input {};
    if (m_codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || m_codec->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&input, std::max(1, m_codec->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&input, &m_codec->ch_layout);
    m_channels = input.nb_channels == 1 ? 1 : 2;
    m_rate = m_codec->sample_rate;
    AVChannelLayout output {};
    av_channel_layout_default(&output, m_channels);
    status = swr_alloc_set_opts2(
        &m_swr, &output, AV_SAMPLE_FMT_FLT, m_rate, &input, m_codec->sample_fmt, m_rate, 0, nullptr);
    av_channel_layout_uninit(&input);
    if (status < 0 || m_rate <= 0 || (status = swr_init(m_swr)) < 0) {
        *error = status < 0 ? describe(status) : "it has no sample rate";
        return false;
    }
    return true;
}

bool FFmpegDecoder::decode(const Sink& sink, std::string* error)
{
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<float> buffer;
    bool ok = true;
    const auto drain = [&]() -> bool {
        while (true) {
            const int status = avcodec_receive_frame(m_codec, frame);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return true;
            if (status < 0) {
                *error = describe(status);
                return false;
            }
            const int capacity = swr_get_out_samples(m_swr, frame->nb_samples);
            buffer.resize(std::size_t(std::max(capacity, 0)) * std::size_t(m_channels));
            auto* out = reinterpret_cast<uint8_t*>(buffer.data());
            const int converted = swr_convert(
                m_swr, &out, capacity, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame);
            if (converted < 0) {
                *error = describe(converted);
                return false;
            }
            if (converted > 0)
                sink(buffer.data(), converted);
            StopFlag::check();
        }
    };
    try {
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
            av_packet_unref(packet);
        }
        if (ok) {
            avcodec_send_packet(m_codec, nullptr);
            ok = drain();
        }
    } catch (...) {
        av_packet_free(&packet);
        av_frame_free(&frame);
        throw;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    return ok;
}
