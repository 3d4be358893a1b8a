// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FrameConverter.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace {

// libswresample mixes only ordered layouts; an unordered one is taken in the default order.
void copyOrdered(AVChannelLayout* to, const AVChannelLayout& from)
{
    // The layout already held in `to` is released before it is overwritten.
    av_channel_layout_uninit(to);
    // A layout that is invalid or unordered is replaced by FFmpeg's default for its channel count,
    // with at least one channel.
    if (from.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&from) == 0)
        av_channel_layout_default(to, std::max(1, from.nb_channels));
    else
        av_channel_layout_copy(to, &from);
}

} // namespace

// Holds the output shape, fixed at construction, and the swr context with the input shape it was
// built for. swr is null until the first frame, and again after reset.
struct FrameConverter::State
{
    AVChannelLayout output {};
    int rate = 0;
    SwrContext* swr = nullptr;
    // What the converter is set up for, as the frames announced it.
    AVChannelLayout input {};
    int inputRate = 0;
    int inputFormat = -1;

    ~State()
    {
        swr_free(&swr);
        av_channel_layout_uninit(&output);
        av_channel_layout_uninit(&input);
    }
    bool matches(const AVFrame* frame) const
    {
        // A null swr never matches, so the next frame after construction or reset sets up a
        // converter.
        return swr && frame->format == inputFormat && frame->sample_rate == inputRate
            && av_channel_layout_compare(&frame->ch_layout, &input) == 0;
    }
    // Appends what the current converter still holds to `out`, from frame `made` on.
    int drain(std::vector<float>& out, int made)
    {
        // Draining happens only across a rate change. With equal rates swr is never asked for held
        // samples.
        if (!swr || inputRate == rate)
            return made;
        while (true) {
            // The room is what swr reports it holds, plus 64 spare. A pass that fills all of it
            // may leave more behind, so the loop repeats until a pass returns less than the room.
            const int room = std::max(swr_get_out_samples(swr, 0), 0) + 64;
            out.resize(std::size_t(made + room) * std::size_t(output.nb_channels));
            auto* target = reinterpret_cast<uint8_t*>(
                out.data() + std::size_t(made) * std::size_t(output.nb_channels));
            const int got = swr_convert(swr, &target, room, nullptr, 0);
            if (got < 0)
                return got;
            made += got;
            if (got < room)
                return made;
        }
    }
    int configure(const AVFrame* frame)
    {
        swr_free(&swr);
        // A frame announcing no rate or no channels fails with swr left null, so the next frame
        // tries the setup again.
        if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0)
            return AVERROR_INVALIDDATA;
        AVChannelLayout layout {};
        copyOrdered(&layout, frame->ch_layout);
        int status = swr_alloc_set_opts2(&swr, &output, AV_SAMPLE_FMT_FLT, rate, &layout,
            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (status >= 0)
            status = swr_init(swr);
        if (status < 0) {
            swr_free(&swr);
            return status;
        }
        // The input shape is recorded only after init succeeds, so a failed setup never matches a
        // later frame.
        av_channel_layout_uninit(&input);
        av_channel_layout_copy(&input, &frame->ch_layout);
        inputRate = frame->sample_rate;
        inputFormat = frame->format;
        return 0;
    }
};

FrameConverter::FrameConverter(const AVChannelLayout& layout, int rate)
    : m_state(std::make_unique<State>())
{
    copyOrdered(&m_state->output, layout);
    m_state->rate = rate;
}

FrameConverter::FrameConverter(int channels, int rate)
    : m_state(std::make_unique<State>())
{
    av_channel_layout_default(&m_state->output, std::max(1, channels));
    m_state->rate = rate;
}

FrameConverter::~FrameConverter() = default;

int FrameConverter::channels() const
{
    return m_state->output.nb_channels;
}

int FrameConverter::sampleRate() const
{
    return m_state->rate;
}

int FrameConverter::convert(const AVFrame* frame, std::vector<float>& out)
{
    State& s = *m_state;
    int made = 0;
    // When the frame's shape differs, the old setup's held samples go first into out from position
    // 0, and the new frame's output follows them.
    if (!s.matches(frame)) {
        // The old setup's tail belongs before the new frame.
        if ((made = s.drain(out, 0)) < 0)
            return made;
        if (const int status = s.configure(frame); status < 0)
            return status;
    }
    const std::size_t channels = std::size_t(s.output.nb_channels);
    // The room is swr's estimate for this frame's samples together with what it already holds.
    const int room = std::max(swr_get_out_samples(s.swr, frame->nb_samples), 0);
    out.resize(std::size_t(made + room) * channels);
    auto* target = reinterpret_cast<uint8_t*>(out.data() + std::size_t(made) * channels);
    const int got = swr_convert(
        s.swr, &target, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0)
        return got;
    made += got;
    // out is cut to the frames actually made, so its size matches the return value.
    out.resize(std::size_t(made) * channels);
    return made;
}

int FrameConverter::flush(std::vector<float>& out)
{
    const int made = m_state->drain(out, 0);
    if (made >= 0)
        out.resize(std::size_t(made) * std::size_t(m_state->output.nb_channels));
    return made;
}

void FrameConverter::reset()
{
    // Freeing swr drops its buffered samples, so the next convert sets up anew. The output shape
    // is kept.
    swr_free(&m_state->swr);
}
