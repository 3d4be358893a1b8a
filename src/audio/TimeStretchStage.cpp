// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/TimeStretchStage.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

using RubberBand::RubberBandStretcher;

namespace {
// Frames pulled from the source per stretcher call: small, so a change of tempo or key is
// heard soon, large enough to keep the per-call overhead low.
constexpr int kSourceBlock = 512;

} // namespace

// The stage's thread: owns the stretcher and the map from stretcher input back to song frames.
class TimeStretchStage::Worker
{
public:
    Worker(TimeStretchStage& stage, Source& source)
        : m_stage(stage)
        , m_source(source)
        , m_stretcher(stage.m_sampleRate, std::size_t(stage.m_channelCount), stretcherOptions())
        , m_input(std::size_t(stage.m_channelCount) * kSourceBlock)
        , m_scratch(std::size_t(stage.m_channelCount) * kSourceBlock)
    {
        m_stretcher.setMaxProcessSize(kSourceBlock);
    }

    void run()
    {
        while (!m_stage.m_stopRequested.load(std::memory_order_acquire)) {
            if (!m_source.claim()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const auto wanted = m_stage.m_generation.load(std::memory_order_acquire);
            if (wanted != m_generation)
                begin(wanted);
            applyParameters();
            if (!step())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    struct Segment
    {
        std::int64_t songStart;
        std::int64_t inputStart; // in stretcher input frames since `begin`
        std::int64_t frames;
    };

    void begin(std::uint64_t generation)
    {
        m_generation = generation;
        m_source.moveTo(m_stage.m_restartFrame.load(std::memory_order_acquire));
        m_stretcher.reset();
        m_tempo = 0.0; // forces applyParameters
        applyParameters();
        m_segments.clear();
        m_inputFed = 0;
        m_inputPlayed = 0.0;
        // Zeros before the audio, and as many frames dropped from the output, so that the first
        // frame played is the first frame of the song position, not the stretcher's ramp-up.
        std::fill(m_input.begin(), m_input.end(), 0.0f);
        auto pad = std::int64_t(m_stretcher.getPreferredStartPad());
        while (pad > 0) {
            const auto n = std::min<std::int64_t>(pad, kSourceBlock);
            process(m_input.data(), int(n));
            pad -= n;
        }
        m_toDrop = std::int64_t(m_stretcher.getStartDelay());
    }

    void applyParameters()
    {
        const double tempo = m_stage.m_tempo.load(std::memory_order_relaxed);
        const int semitones = m_stage.m_semitones.load(std::memory_order_relaxed);
        if (tempo == m_tempo && semitones == m_semitones)
            return;
        m_tempo = tempo;
        m_semitones = semitones;
        m_stretcher.setTimeRatio(1.0 / tempo);
        m_stretcher.setPitchScale(pitchScale(semitones));
    }

    // One unit of work; false when the queue is full and the thread may rest.
    bool step()
    {
        const int available = m_stretcher.available();
        if (available > 0 && m_toDrop > 0) {
            const auto n = int(std::min<std::int64_t>({available, m_toDrop, kSourceBlock}));
            retrieve(m_scratch.data(), kSourceBlock, n);
            m_toDrop -= n;
            return true;
        }
        if (available > 0) {
            Chunk* chunk = m_stage.m_queue.back();
            if (!chunk)
                return false;
            const int n = std::min(available, kChunkFrames);
            retrieve(chunk->samples.get(), kChunkFrames, n);
            chunk->frames = n;
            chunk->songStart = songFrameAt(m_inputPlayed);
            chunk->songStep = float(m_tempo);
            chunk->generation = m_generation;
            m_stage.m_queue.push();
            m_inputPlayed += double(n) * m_tempo;
            while (!m_segments.empty()
                && double(m_segments.front().inputStart + m_segments.front().frames) < m_inputPlayed
                && m_segments.size() > 1)
                m_segments.pop_front();
            return true;
        }
        // Pull more of the mix only while the queue has room, so the thread stays just ahead.
        if (m_stage.m_queue.size() >= m_stage.m_queue.capacity())
            return false;
        const auto required = std::size_t(m_stretcher.getSamplesRequired());
        const int n = int(std::clamp<std::size_t>(required, 1, kSourceBlock));
        float* planes[8];
        for (int c = 0; c < m_stage.m_channelCount; ++c)
            planes[c] = m_input.data() + std::size_t(c) * kSourceBlock;
        const std::int64_t songStart = m_source.pull(planes, m_stage.m_channelCount, n);
        m_segments.push_back({songStart, m_inputFed, n});
        m_inputFed += n;
        process(m_input.data(), n);
        return true;
    }

    void process(const float* planar, int frames)
    {
        const float* planes[8];
        for (int c = 0; c < m_stage.m_channelCount; ++c)
            planes[c] = planar + std::size_t(c) * kSourceBlock;
        m_stretcher.process(planes, std::size_t(frames), false);
    }

    void retrieve(float* planar, int stride, int frames)
    {
        float* planes[8];
        for (int c = 0; c < m_stage.m_channelCount; ++c)
            planes[c] = planar + std::size_t(c) * std::size_t(stride);
        m_stretcher.retrieve(planes, std::size_t(frames));
    }

    // The song frame that the stretcher's input frame `input` came from; past the last segment
    // the song is assumed to run on.
    std::int64_t songFrameAt(double input) const
    {
        const auto at = std::int64_t(std::floor(input));
        for (const Segment& segment : m_segments) {
            if (at < segment.inputStart + segment.frames)
                return segment.songStart + std::max<std::int64_t>(at - segment.inputStart, 0);
        }
        if (m_segments.empty())
            return m_stage.m_restartFrame.load(std::memory_order_relaxed) + at;
        const Segment& last = m_segments.back();
        return last.songStart + (at - last.inputStart);
    }

    TimeStretchStage& m_stage;
    Source& m_source;
    RubberBandStretcher m_stretcher;
    std::vector<float> m_input;
    std::vector<float> m_scratch;
    std::deque<Segment> m_segments;
    std::uint64_t m_generation = ~std::uint64_t(0);
    std::int64_t m_inputFed = 0;
    double m_inputPlayed = 0.0;
    std::int64_t m_toDrop = 0;
    double m_tempo = 0.0;
    int m_semitones = 0;
};

int TimeStretchStage::stretcherOptions()
{
    // The finer engine sounds better on mixed music than the faster one. Its short window
    // costs some of that but runs about twice as fast and starts sooner, which real-time
    // playback of a whole mix needs. One thread: the stage is a thread already.
    return RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner
        | RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionChannelsTogether
        | RubberBandStretcher::OptionThreadingNever | RubberBandStretcher::OptionPitchHighConsistency;
}

double TimeStretchStage::pitchScale(int semitones)
{
    return std::exp2(double(semitones) / 12.0);
}

TimeStretchStage::TimeStretchStage(double sampleRate, int channelCount, int aheadFrames)
    : m_sampleRate(sampleRate)
    , m_channelCount(std::clamp(channelCount, 1, 8))
    , m_queue(std::max(2, (aheadFrames + kChunkFrames - 1) / kChunkFrames), [this](Chunk& chunk) {
        chunk.samples = std::make_unique<float[]>(std::size_t(m_channelCount) * kChunkFrames);
    })
{
}

TimeStretchStage::~TimeStretchStage()
{
    stop();
}

void TimeStretchStage::setParameters(double tempo, int semitones)
{
    m_tempo.store(tempo > 0.0 ? tempo : 1.0, std::memory_order_relaxed);
    m_semitones.store(semitones, std::memory_order_relaxed);
}

void TimeStretchStage::start(Source& source, std::int64_t songFrame)
{
    stop();
    restart(songFrame);
    m_stopRequested.store(false, std::memory_order_release);
    m_thread = std::thread([this, &source] {
        Worker worker(*this, source);
        worker.run();
    });
}

void TimeStretchStage::restart(std::int64_t songFrame)
{
    m_restartFrame.store(songFrame, std::memory_order_release);
    m_heard.store(songFrame, std::memory_order_release);
    m_generation.fetch_add(1, std::memory_order_acq_rel);
}

void TimeStretchStage::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopRequested.store(true, std::memory_order_release);
    m_thread.join();
}

int TimeStretchStage::framesAhead() const
{
    return m_queue.size() * kChunkFrames;
}

int TimeStretchStage::read(float* const* out, int channelCount, int frameCount) noexcept
{
    const auto generation = m_generation.load(std::memory_order_acquire);
    int done = 0;
    while (done < frameCount) {
        Chunk* chunk = m_queue.front();
        if (!chunk)
            break;
        if (chunk->generation != generation) {
            // Prepared before the latest restart: never heard.
            m_queue.pop();
            m_readOffset = 0;
            continue;
        }
        const int n = std::min(frameCount - done, chunk->frames - m_readOffset);
        for (int c = 0; c < channelCount; ++c) {
            if (c < m_channelCount)
                std::memcpy(out[c] + done,
                    chunk->samples.get() + std::size_t(c) * kChunkFrames + m_readOffset,
                    std::size_t(n) * sizeof(float));
            else
                std::memset(out[c] + done, 0, std::size_t(n) * sizeof(float));
        }
        m_readOffset += n;
        done += n;
        m_deliveringGeneration = generation;
        m_heard.store(chunk->songStart + std::int64_t(float(m_readOffset) * chunk->songStep),
            std::memory_order_release);
        if (m_readOffset == chunk->frames) {
            m_queue.pop();
            m_readOffset = 0;
        }
    }
    for (int c = 0; c < channelCount; ++c)
        std::memset(out[c] + done, 0, std::size_t(frameCount - done) * sizeof(float));
    if (done < frameCount && m_deliveringGeneration == generation)
        m_underruns.fetch_add(1, std::memory_order_relaxed);
    return done;
}
