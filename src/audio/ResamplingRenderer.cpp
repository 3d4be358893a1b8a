// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/ResamplingRenderer.h"

#include "audio/PlaybackRenderer.h"

#include <algorithm>
#include <cstring>
#include <soxr.h>

// Sizes each mixer plane to kMaxInputFrames and the interleaved buffers to their block size times
// the channel count. When libsoxr cannot be made, the message is kept in m_error and m_soxr stays
// null, so `render` only writes silence.
ResamplingRenderer::ResamplingRenderer(
    PlaybackRenderer& mixer, double inputRate, double outputRate, int channelCount)
    : m_mixer(mixer)
    , m_channelCount(channelCount)
    , m_planes(static_cast<std::size_t>(channelCount), std::vector<float>(kMaxInputFrames))
    , m_input(static_cast<std::size_t>(kMaxInputFrames * channelCount))
    , m_output(static_cast<std::size_t>(kMaxOutputFrames * channelCount))
{
    // The mixer writes into these plane addresses. The planes are never resized afterwards, so the
    // pointers stay valid.
    for (auto& plane : m_planes)
        m_pointers.push_back(plane.data());

    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    m_soxr = soxr_create(inputRate, outputRate, unsigned(channelCount), &error, &io, &quality, nullptr);
    if (!m_soxr || error) {
        m_error = QString::fromUtf8(soxr_strerror(error));
        return;
    }
    soxr_set_input_fn(m_soxr, &ResamplingRenderer::pull, this, kMaxInputFrames);

    // libsoxr sizes its internal buffers on first use; run it on a little silence here so that
    // the device thread never waits for an allocation.
    m_priming = true;
    // Four calls of 256 output frames each. While m_priming is set, `pull` feeds zeros instead of
    // rendering the mixer, so the song's position does not move before the device starts.
    for (int i = 0; i < 4; ++i)
        soxr_output(m_soxr, m_output.data(), 256);
    m_priming = false;
    // Read after priming, then turned from output frames into seconds by dividing by the output
    // rate.
    m_delaySeconds = soxr_delay(m_soxr) / outputRate;
}

ResamplingRenderer::~ResamplingRenderer()
{
    if (m_soxr)
        soxr_delete(m_soxr);
}

// libsoxr calls this from inside `soxr_output` whenever it needs input. The request is capped at
// kMaxInputFrames because the planes and m_input hold no more. The mixer renders planar and
// libsoxr takes interleaved input, so each sample of channel c, frame i goes to index i * channels
// + c.
std::size_t ResamplingRenderer::pull(void* self, const void** data, std::size_t requested)
{
    auto* renderer = static_cast<ResamplingRenderer*>(self);
    const int frames = int(std::min<std::size_t>(requested, kMaxInputFrames));
    const int channels = renderer->m_channelCount;
    if (renderer->m_priming) {
        std::fill_n(renderer->m_input.begin(), frames * channels, 0.0f);
    } else {
        renderer->m_mixer.render(renderer->m_pointers.data(), channels, frames);
        for (int c = 0; c < channels; ++c) {
            const float* plane = renderer->m_pointers[std::size_t(c)];
            for (int i = 0; i < frames; ++i)
                renderer->m_input[std::size_t(i * channels + c)] = plane[i];
        }
    }
    *data = renderer->m_input.data();
    return std::size_t(frames);
}

void ResamplingRenderer::render(float* const* out, int frameCount) noexcept
{
    int done = 0;
    // Blocks are capped at kMaxOutputFrames, the size of m_output. For example, 3000 frames are
    // produced as 2048 and then 952. A short answer from libsoxr ends the loop.
    while (m_soxr && done < frameCount) {
        const int want = std::min(kMaxOutputFrames, frameCount - done);
        const int got = int(soxr_output(m_soxr, m_output.data(), std::size_t(want)));
        for (int c = 0; c < m_channelCount; ++c) {
            for (int i = 0; i < got; ++i)
                out[c][done + i] = m_output[std::size_t(i * m_channelCount + c)];
        }
        done += got;
        if (got < want)
            break;
    }
    // Zeroes whatever is left. With no resampler, done stays 0 and the whole block is silent.
    for (int c = 0; c < m_channelCount; ++c)
        std::memset(out[c] + done, 0, std::size_t(frameCount - done) * sizeof(float));
}
