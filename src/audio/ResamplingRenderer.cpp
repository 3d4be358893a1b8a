// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/ResamplingRenderer.h"

#include "audio/StemMixer.h"

#include <algorithm>
#include <cstring>
#include <soxr.h>

ResamplingRenderer::ResamplingRenderer(
    StemMixer& mixer, double inputRate, double outputRate, int channelCount)
    : m_mixer(mixer)
    , m_channelCount(channelCount)
    , m_planes(std::size_t(channelCount), std::vector<float>(kMaxInputFrames))
{
    for (auto& plane : m_planes)
        m_pointers.push_back(plane.data());
    m_outPieces.resize(std::size_t(channelCount));

    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    m_soxr = soxr_create(inputRate, outputRate, unsigned(channelCount), &error, &io, &quality, nullptr);
    if (!m_soxr || error) {
        m_error = QString::fromUtf8(soxr_strerror(error));
        return;
    }
    soxr_set_input_fn(m_soxr, &ResamplingRenderer::pull, this, kMaxInputFrames);

    // libsoxr sizes its internal buffers on first use; run it on silence here so that the
    // device thread never waits for an allocation.
    m_priming = true;
    std::vector<std::vector<float>> scratch(
        static_cast<std::size_t>(channelCount), std::vector<float>(kMaxInputFrames));
    std::vector<float*> scratchPointers;
    for (auto& plane : scratch)
        scratchPointers.push_back(plane.data());
    for (int i = 0; i < 4; ++i)
        soxr_output(m_soxr, scratchPointers.data(), kMaxInputFrames);
    m_priming = false;
    m_delaySeconds = soxr_delay(m_soxr) / outputRate;
}

ResamplingRenderer::~ResamplingRenderer()
{
    if (m_soxr)
        soxr_delete(m_soxr);
}

std::size_t ResamplingRenderer::pull(void* self, const void** data, std::size_t requested)
{
    auto* renderer = static_cast<ResamplingRenderer*>(self);
    const int frames = int(std::min<std::size_t>(requested, kMaxInputFrames));
    if (renderer->m_priming) {
        for (float* plane : renderer->m_pointers)
            std::memset(plane, 0, std::size_t(frames) * sizeof(float));
    } else {
        renderer->m_mixer.render(renderer->m_pointers.data(), renderer->m_channelCount, frames);
    }
    *data = renderer->m_pointers.data();
    return std::size_t(frames);
}

void ResamplingRenderer::render(float* const* out, int frameCount) noexcept
{
    std::size_t done = 0;
    if (m_soxr) {
        // soxr_output writes from the start of each plane, so longer requests go in pieces.
        while (done < std::size_t(frameCount)) {
            for (int c = 0; c < m_channelCount; ++c)
                m_outPieces[std::size_t(c)] = out[c] + done;
            const std::size_t got = soxr_output(m_soxr, m_outPieces.data(), std::size_t(frameCount) - done);
            if (got == 0)
                break;
            done += got;
        }
    }
    for (int c = 0; c < m_channelCount; ++c)
        std::memset(out[c] + done, 0, (std::size_t(frameCount) - done) * sizeof(float));
}
