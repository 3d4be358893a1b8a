// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/StemSource.h"

#include <vector>

struct soxr;

/// Another source converted to a different rate with libsoxr, so that a stem recorded at
/// 48 kHz among 44.1 kHz stems keeps its pitch. Playback and export read stems through the same
/// conversion, so both hear the same samples. Blocking; one thread at a time.
class ResampledStemSource final : public StemSource
{
public:
    /// Throws `AudioEngineError::platformError` with libsoxr's message when it cannot be made.
    ResampledStemSource(StemSourcePtr inner, double outputRate);
    ~ResampledStemSource() override;

    int channelCount() const override { return m_inner->channelCount(); }
    double sampleRate() const override { return m_outputRate; }
    std::int64_t frameCount() const override { return m_frameCount; }

    /// Starts the conversion afresh from the inner frame nearest to `frame`.
    void seek(std::int64_t frame) override;
    std::int64_t read(float* out, std::int64_t frames) override;

    /// The length of `frames` frames at `inputRate` once converted to `outputRate`.
    static std::int64_t convertedLength(std::int64_t frames, double inputRate, double outputRate);

private:
    void restart();

    StemSourcePtr m_inner;
    double m_outputRate;
    std::int64_t m_frameCount;
    std::int64_t m_position = 0;
    soxr* m_soxr = nullptr;
    std::vector<float> m_input;
    std::size_t m_inputOffset = 0; // frames of m_input already taken by libsoxr
    std::size_t m_inputFrames = 0; // frames in m_input
    bool m_innerEnded = false;
};
