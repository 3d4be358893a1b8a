// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MixStretcher.h"

#include "audio/TimeStretchStage.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

using RubberBand::RubberBandStretcher;

namespace {
constexpr std::int64_t kBlock = 1024;
} // namespace

MixStretcher::MixStretcher(double sampleRate, int channelCount, double tempo, int semitones, Sink sink)
    : m_stretcher(std::make_unique<RubberBandStretcher>(std::size_t(sampleRate), std::size_t(channelCount),
        RubberBandStretcher::Options(TimeStretchStage::stretcherOptions()), 1.0 / tempo,
        TimeStretchStage::pitchScale(semitones)))
    , m_channels(channelCount)
    , m_tempo(tempo)
    , m_sink(std::move(sink))
    , m_planes(std::size_t(channelCount), std::vector<float>(kBlock))
    , m_interleaved(std::size_t(channelCount * kBlock))
{
    for (auto& plane : m_planes)
        m_pointers.push_back(plane.data());
    // The playback stage's settings, so an export sounds like what was heard.
    m_stretcher->setMaxProcessSize(kBlock);
    // Zeros in front and the same delay dropped from the output: the first frame out is the
    // first frame in, as in playback. Nothing is taken out before the delay is known, so no
    // early output escapes the count.
    std::vector<float> zeros(std::size_t(channelCount * kBlock), 0.0f);
    auto pad = std::int64_t(m_stretcher->getPreferredStartPad());
    while (pad > 0) {
        const std::int64_t n = std::min(pad, kBlock);
        process(zeros.data(), n);
        pad -= n;
    }
    m_toDrop = std::int64_t(m_stretcher->getStartDelay());
}

MixStretcher::~MixStretcher() = default;

void MixStretcher::push(const float* interleaved, std::int64_t frames)
{
    m_in += frames;
    while (frames > 0) {
        const std::int64_t n = std::min(frames, kBlock);
        process(interleaved, n);
        drain();
        interleaved += n * m_channels;
        frames -= n;
    }
}

void MixStretcher::finish()
{
    // The real-time stretcher keeps the end of the mix in its window until more comes: silence
    // after it pushes the mix's last frames out, as playback's silence after the song does.
    const auto wanted = std::int64_t(std::llround(double(m_in) / m_tempo));
    const std::vector<float> silence(std::size_t(m_channels * kBlock), 0.0f);
    for (std::int64_t fed = 0; m_out < wanted && fed < 64 * kBlock; fed += kBlock) {
        process(silence.data(), kBlock);
        drain();
    }
    std::fill(m_interleaved.begin(), m_interleaved.end(), 0.0f);
    while (m_out < wanted) {
        const std::int64_t n = std::min(kBlock, wanted - m_out);
        m_sink(m_interleaved.data(), n);
        m_out += n;
    }
}

void MixStretcher::process(const float* interleaved, std::int64_t frames)
{
    for (int c = 0; c < m_channels; ++c) {
        for (std::int64_t i = 0; i < frames; ++i)
            m_planes[std::size_t(c)][std::size_t(i)] = interleaved[i * m_channels + c];
    }
    m_stretcher->process(m_pointers.data(), std::size_t(frames), false);
}

void MixStretcher::drain()
{
    const auto wanted
        = [this] { return m_in > 0 ? std::int64_t(std::llround(double(m_in) / m_tempo)) : std::int64_t(0); };
    for (;;) {
        const int available = m_stretcher->available();
        if (available <= 0)
            return;
        const auto n = std::int64_t(std::min<int>(available, int(kBlock)));
        m_stretcher->retrieve(m_pointers.data(), std::size_t(n));
        std::int64_t skip = std::min(m_toDrop, n);
        m_toDrop -= skip;
        // Beyond the length the input makes, only the stretcher's tail is left: not part of the mix.
        const std::int64_t keep = std::min(n - skip, std::max<std::int64_t>(wanted() - m_out, 0));
        if (keep <= 0)
            continue;
        for (std::int64_t i = 0; i < keep; ++i)
            for (int c = 0; c < m_channels; ++c)
                m_interleaved[std::size_t(i * m_channels + c)]
                    = m_planes[std::size_t(c)][std::size_t(skip + i)];
        m_sink(m_interleaved.data(), keep);
        m_out += keep;
    }
}
