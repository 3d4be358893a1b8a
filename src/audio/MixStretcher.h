// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

/// Changes the tempo and key of a mix that is written block by block, as playback does (the
/// same real-time stretcher and settings, so an export sounds like what was heard). The output
/// starts with the input's first frame and is exactly round(input frames / tempo) long.
/// One thread at a time; blocking work, not for the real-time thread.
class MixStretcher
{
public:
    /// Receives interleaved output frames.
    using Sink = std::function<void(const float* interleaved, std::int64_t frames)>;

    MixStretcher(double sampleRate, int channelCount, double tempo, int semitones, Sink sink);
    ~MixStretcher();
    MixStretcher(const MixStretcher&) = delete;
    MixStretcher& operator=(const MixStretcher&) = delete;

    /// Stretches `frames` interleaved frames, handing out what is ready.
    void push(const float* interleaved, std::int64_t frames);
    /// Hands out the rest.
    void finish();

    std::int64_t framesIn() const { return m_in; }
    std::int64_t framesOut() const { return m_out; }

private:
    void process(const float* interleaved, std::int64_t frames);
    void drain();

    std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher;
    const int m_channels;
    const double m_tempo;
    Sink m_sink;
    std::vector<std::vector<float>> m_planes;
    std::vector<float*> m_pointers;
    std::vector<float> m_interleaved;
    std::int64_t m_toDrop = 0;
    std::int64_t m_in = 0;
    std::int64_t m_out = 0;
};
