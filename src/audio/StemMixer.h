// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/DecodedStem.h"
#include "audio/StemAudio.h"

#include <atomic>
#include <cstdint>
#include <vector>

/// The real-time stem mixer: sums every stem times its gain into the output, all stems read
/// from one frame counter, so they are sample-aligned by construction.
///
/// The main thread hands over stem sets, gains and transport requests through atomics; `render`
/// runs on the output's real-time thread (in tests, on the calling thread) and never locks,
/// allocates, frees or logs. A replaced stem set goes back to the main thread to be freed.
///
/// Streamed stems are read from their caches. After a seek, or when a new stem set arrives, the
/// frame counter holds (silence, not counted) until every stem has the frames at the position,
/// so playback starts on the sample it was sent to; later a missing chunk plays as silence for
/// that stem only, the counter goes on, and `underrunCount` counts the block.
///
/// A stem still being separated plays up to its `readyEnd`: the block stops there, and the
/// counter holds (silence, not counted, `isWaitingForSeparation`) until more is written and
/// read, then goes on by itself from the same frame.
class StemMixer
{
public:
    struct Stem
    {
        StemAudioPtr audio;
        float gain = 1.0f;
    };

    StemMixer();
    /// Main thread, after every output that rendered from this mixer stopped.
    ~StemMixer();
    StemMixer(const StemMixer&) = delete;
    StemMixer& operator=(const StemMixer&) = delete;

    /// Main thread. Hands over a new stem set, indexed in the given order, with its starting
    /// gains; the renderer takes it at its next block. A stem that stays at the same index keeps
    /// its gain ramp.
    void setStems(std::vector<Stem> stems);
    /// Main thread, only while no output renders from this mixer. Frees every stem set at once.
    void clearWhileStopped();
    /// Main thread. Frees the stem set the renderer let go of, if any.
    void collectGarbage();

    /// Main thread. The gain of the stem at `index` of the latest set; the renderer ramps to it
    /// across its next block, so a change never clicks. Out-of-range indexes are ignored.
    void setGain(int index, float gain);

    /// Main thread. Starts or stops advancing the frame counter; stopped, the mixer renders
    /// silence and keeps its position.
    void setPlaying(bool playing);
    /// Any thread. Whether playing was last asked for.
    bool isPlaying() const;
    /// Main thread. Moves the frame counter; the renderer takes it at its next block.
    void seek(std::int64_t frame);
    /// Any thread. The frame of the stems at which the next block begins; a seek not yet taken
    /// by the renderer already counts.
    std::int64_t position() const;

    /// Any thread. Blocks in which a streamed stem had no frames to give since the mixer was made.
    std::uint64_t underrunCount() const { return m_underruns.load(std::memory_order_relaxed); }
    /// Any thread. Whether the last block, while playing, held at frames not yet separated.
    bool isWaitingForSeparation() const { return m_waitingForSeparation.load(std::memory_order_relaxed); }

    /// Real-time thread (or any one thread that drives the mixer, such as a time stretcher), one
    /// caller at a time. Writes `frameCount` frames into the
    /// `channelCount` float planes of `out`. A mono stem feeds every output channel, a
    /// multi-channel stem feeds a mono output with the average of its channels, and otherwise
    /// channel c feeds channel c.
    void render(float* const* out, int channelCount, int frameCount) noexcept;

private:
    struct StemSet;

    bool adoptPendingSet() noexcept;
    bool takeTransportRequest(bool* seeked) noexcept;
    bool stemsReadyAt(std::int64_t position) const noexcept;
    std::int64_t readyEnd() const noexcept;

    // Bit 0: playing. Bits 1 and up: a seek not yet taken, as frame + 1 (0 = none).
    std::atomic<std::uint64_t> m_request {0};
    std::atomic<std::int64_t> m_position {0};
    std::atomic<StemSet*> m_pending {nullptr};
    std::atomic<StemSet*> m_retired {nullptr};
    std::atomic<std::uint64_t> m_underruns {0};
    std::atomic<bool> m_waitingForSeparation {false};
    bool m_waitingForStems = false; // renderer's own
    StemSet* m_active = nullptr; // renderer's own
    StemSet* m_published = nullptr; // main thread's newest
};
