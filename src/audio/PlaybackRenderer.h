// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/TimeStretchStage.h"

#include <atomic>
#include <cstdint>
#include <memory>

class StemMixer;

/// What the output plays: the stem mixer, wrapped at the loop's end back to its start, and,
/// when tempo or key differ from the original, through the `TimeStretchStage`.
///
/// Untouched (tempo 1, no transpose) the output's callback renders the mixer itself and the
/// frames are exactly the mixer's. Otherwise the stage's thread renders the mixer and the
/// callback only copies what the stage prepared. The mixer is rendered by one of the two at a
/// time: the callback hands it over with a fade-out and takes it back only once the stage's
/// thread has let go, fading in again, so a change never clicks.
///
/// The loop wraps sample-exactly: the frame after the loop's last frame is its first frame.
/// For `kLoopCrossfadeFrames` frames after the wrap what would have followed the end fades out
/// under the start fading in, so the wrap does not click; after that the frames are the
/// start's own.
///
/// Threads: construction, `prepare`, `setLoop`, `setTempoAndPitch`, `seek` and destruction on
/// the main thread; `render` on the output's real-time thread; queries on any thread.
class PlaybackRenderer : private TimeStretchStage::Source
{
public:
    static constexpr int kLoopCrossfadeFrames = 256;
    static constexpr int kMaxChannels = 8;
    /// Frames the stage keeps ready for the callback while stretching: a change of tempo or key
    /// is heard after them (and the stretcher's own delay).
    static constexpr int kAheadFrames = 2048;

    explicit PlaybackRenderer(StemMixer& mixer);
    ~PlaybackRenderer() override;
    PlaybackRenderer(const PlaybackRenderer&) = delete;
    PlaybackRenderer& operator=(const PlaybackRenderer&) = delete;

    /// Main thread, while no output renders. Sets the format the output will ask for, and
    /// drops a running stage (it starts again with the next tempo or key change).
    void prepare(double sampleRate, int channelCount);

    /// Main thread, while no output renders. Stops the stage's thread and takes the mixer back,
    /// so the mixer's stems may be freed.
    void stop();

    /// Main thread. Loops frames [start, end) of the song; an empty range plays straight on.
    /// Frames beyond 2^32 - 1 are clamped.
    void setLoop(std::int64_t start, std::int64_t end);
    /// Main thread. Tempo as a fraction of the original speed (0.5 to 1.5) and transpose in
    /// semitones; 1 and 0 play the mixer untouched.
    void setTempoAndPitch(double tempo, int semitones);
    /// Main thread. Moves playback to `frame`.
    void seek(std::int64_t frame);

    /// Any thread. The song frame rendered next for the output: the mixer's position, or the
    /// stage's position heard while stretching.
    std::int64_t position() const;
    /// Any thread. Whether the stage is playing (tempo or key changed).
    bool isStretching() const;
    /// Any thread. Blocks the output found unprepared while stretching.
    std::uint64_t underruns() const;
    /// Main thread. Frames the stage holds ready for the output (0 when it is not running).
    int framesAhead() const;

    /// Real-time thread. Writes `frameCount` frames into `out`.
    void render(float* const* out, int channelCount, int frameCount) noexcept;

private:
    enum Owner : int
    {
        kCallback,
        kStage,
        kReturnRequested
    };

    bool claim() override;
    std::int64_t pull(float* const* out, int channelCount, int frameCount) override;
    void moveTo(std::int64_t frame) override;

    // The mixer with the loop applied; rendered by whichever thread owns the mixer.
    void renderLooped(float* const* out, int channelCount, int frameCount) noexcept;
    void wrap(int channelCount, std::int64_t start) noexcept;
    void blendTail(float* const* out, int channelCount, int frameCount) noexcept;

    StemMixer& m_mixer;
    std::unique_ptr<TimeStretchStage> m_stage;
    std::atomic<std::uint64_t> m_loop {0}; // start << 32 | end
    std::atomic<bool> m_wantStretch {false};
    std::atomic<int> m_owner {kCallback};
    std::atomic<std::int64_t> m_returnFrame {0};
    // Main thread's: the settings for a stage made later by `prepare`.
    double m_pendingTempo = 1.0;
    int m_pendingSemitones = 0;

    // Owned by whichever thread renders the mixer (handed over with `m_owner`).
    std::unique_ptr<float[]> m_tail; // planar, kLoopCrossfadeFrames per channel
    int m_tailFrames = 0;
    int m_tailIndex = 0;
    std::int64_t m_expected = 0; // where the mixer goes on, unless someone seeks

    // Callback's own.
    int m_lastOwner = kCallback;
    bool m_fadeIn = false;
};
