// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/SpscChunkQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

/// Plays the mix at another tempo or in another key. A thread of its own pulls the mix from a
/// `Source` in song frames, runs it through Rubber Band's real-time stretcher and keeps a
/// lock-free queue filled a little ahead; the output's callback only copies from that queue.
/// Each block carries the song frame it came from, so the clock shows song time.
///
/// Threads: construction, `start`, `restart`, `stop` and destruction on the main thread;
/// `setParameters` and the queries on any thread; `read` on the real-time thread only.
class TimeStretchStage
{
public:
    /// Where the stage takes the mix from; called on the stage's own thread only.
    class Source
    {
    public:
        virtual ~Source() = default;
        /// Whether the stage may pull now; asked before every unit of work, which waits while
        /// it is false. Lets the source hand the mix back and forth with another renderer.
        virtual bool claim() { return true; }
        /// Writes `frameCount` frames into `out` and returns the song frame of the first one.
        virtual std::int64_t pull(float* const* out, int channelCount, int frameCount) = 0;
        /// Continues the next `pull` at `frame`.
        virtual void moveTo(std::int64_t frame) = 0;
    };

    /// Frames per block handed to the callback.
    static constexpr int kChunkFrames = 256;

    /// Tempo as a fraction of the original speed, and the transpose in semitones, that need no
    /// processing: the stage is then left out and the mix plays untouched.
    static bool isNeutral(double tempo, int semitones) { return tempo == 1.0 && semitones == 0; }
    /// Rubber Band's options for playback and for exports that follow it (real time).
    static int stretcherOptions();
    /// The pitch factor of a transpose.
    static double pitchScale(int semitones);

    /// Keeps about `aheadFrames` frames ready for the callback (rounded up to whole blocks).
    TimeStretchStage(double sampleRate, int channelCount, int aheadFrames = 2048);
    ~TimeStretchStage();
    TimeStretchStage(const TimeStretchStage&) = delete;
    TimeStretchStage& operator=(const TimeStretchStage&) = delete;

    int channelCount() const { return m_channelCount; }
    double sampleRate() const { return m_sampleRate; }

    /// Tempo (0.5 to 1.5 in the mixer; any positive value works) and transpose. They take
    /// effect at the stretcher's next block: smoothly, without restarting it.
    void setParameters(double tempo, int semitones);
    double tempo() const { return m_tempo.load(std::memory_order_relaxed); }
    int semitones() const { return m_semitones.load(std::memory_order_relaxed); }

    /// Starts the thread, pulling from `source` (which must outlive the run) from `songFrame`.
    void start(Source& source, std::int64_t songFrame);
    /// Drops everything prepared and continues from `songFrame` (after a seek or a loop
    /// change). Until the first new block is ready the callback plays silence.
    void restart(std::int64_t songFrame);
    /// Stops and joins the thread; harmless when stopped.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

    /// Real-time thread. Copies up to `frameCount` prepared frames into `out` (channels beyond
    /// the stage's get silence) and zeros what is missing. Returns the frames delivered.
    int read(float* const* out, int channelCount, int frameCount) noexcept;
    /// The song frame that the next frame handed to the callback comes from: the position heard.
    std::int64_t heardPosition() const { return m_heard.load(std::memory_order_acquire); }
    /// Blocks the callback found empty after the stage had begun delivering.
    std::uint64_t underruns() const { return m_underruns.load(std::memory_order_relaxed); }
    /// Frames prepared and waiting for the callback.
    int framesAhead() const;

private:
    struct Chunk
    {
        std::unique_ptr<float[]> samples; // planar: channel c at c * kChunkFrames
        int frames = 0;
        std::int64_t songStart = 0;
        float songStep = 1.0f; // song frames per played frame
        std::uint64_t generation = 0;
    };
    class Worker;

    const double m_sampleRate;
    const int m_channelCount;
    SpscChunkQueue<Chunk> m_queue;

    std::atomic<double> m_tempo {1.0};
    std::atomic<int> m_semitones {0};
    std::atomic<std::uint64_t> m_generation {0};
    std::atomic<std::int64_t> m_restartFrame {0};
    std::atomic<bool> m_stopRequested {false};
    std::atomic<std::int64_t> m_heard {0};
    std::atomic<std::uint64_t> m_underruns {0};

    // Callback's own.
    int m_readOffset = 0;
    std::uint64_t m_deliveringGeneration = ~std::uint64_t(0);

    std::thread m_thread;
};
