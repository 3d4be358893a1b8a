// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/ResampledStemSource.h"

#include "audio/AudioEngineError.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <soxr.h>

namespace {
constexpr std::size_t kInputFrames = 8192;
// Output frames converted and dropped before the frame sought: more than libsoxr's filter needs
// to settle at its high quality.
constexpr std::int64_t kSettleFrames = 4096;
} // namespace

ResampledStemSource::ResampledStemSource(StemSourcePtr inner, double outputRate)
    : m_inner(std::move(inner))
    , m_outputRate(outputRate)
    , m_frameCount(convertedLength(m_inner->frameCount(), m_inner->sampleRate(), outputRate))
    , m_input(kInputFrames * std::size_t(m_inner->channelCount()))
{
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    m_soxr = soxr_create(
        m_inner->sampleRate(), outputRate, unsigned(m_inner->channelCount()), &error, &io, &quality, nullptr);
    if (!m_soxr || error)
        throw AudioEngineError::platformError(QString::fromUtf8(soxr_strerror(error)));
}

ResampledStemSource::~ResampledStemSource()
{
    if (m_soxr)
        soxr_delete(m_soxr);
}

std::int64_t ResampledStemSource::convertedLength(std::int64_t frames, double inputRate, double outputRate)
{
    return std::int64_t(std::llround(double(frames) * outputRate / inputRate));
}

void ResampledStemSource::restart()
{
    soxr_clear(m_soxr);
    m_inputOffset = m_inputFrames = 0;
    m_innerEnded = false;
}

void ResampledStemSource::seek(std::int64_t frame)
{
    frame = std::clamp<std::int64_t>(frame, 0, m_frameCount);
    // The conversion is restarted a little before the frame, at an output frame that falls on
    // an input frame exactly, and run up to it: so the filter has settled and keeps the phase
    // the straight run has, and the frames after a seek are the ones a run from the start gives.
    const auto in = std::int64_t(std::llround(m_inner->sampleRate()));
    const auto out = std::int64_t(std::llround(m_outputRate));
    const std::int64_t step = out / std::gcd(in, out); // output frames between shared instants
    const std::int64_t start = std::max<std::int64_t>(frame - kSettleFrames, 0) / step * step;
    m_inner->seek(std::min(start / step * (in / std::gcd(in, out)), m_inner->frameCount()));
    restart();
    m_position = start;
    std::vector<float> discard(
        std::size_t(std::min<std::int64_t>(frame - start, kInputFrames)) * std::size_t(channelCount()));
    while (m_position < frame) {
        const std::int64_t n = std::min<std::int64_t>(frame - m_position, kInputFrames);
        if (read(discard.data(), n) < n)
            break;
    }
    m_position = frame;
}

std::int64_t ResampledStemSource::read(float* out, std::int64_t frames)
{
    const int channels = m_inner->channelCount();
    frames = std::min(frames, m_frameCount - m_position);
    std::int64_t done = 0;
    while (done < frames) {
        if (m_inputOffset == m_inputFrames && !m_innerEnded) {
            m_inputOffset = 0;
            m_inputFrames = std::size_t(m_inner->read(m_input.data(), std::int64_t(kInputFrames)));
            m_innerEnded = m_inputFrames < kInputFrames;
        }
        std::size_t taken = 0;
        std::size_t made = 0;
        // Once the inner source has ended, a null input asks libsoxr for what it still holds.
        const bool flushing = m_innerEnded && m_inputOffset == m_inputFrames;
        const soxr_error_t error = soxr_process(m_soxr,
            flushing ? nullptr : m_input.data() + m_inputOffset * std::size_t(channels),
            m_inputFrames - m_inputOffset, &taken, out + done * channels, std::size_t(frames - done), &made);
        if (error)
            throw AudioEngineError::platformError(QString::fromUtf8(soxr_strerror(error)));
        m_inputOffset += taken;
        done += std::int64_t(made);
        if (flushing && made == 0)
            break;
    }
    m_position += done;
    return done;
}
