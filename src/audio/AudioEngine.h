// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioEngineError.h"
#include "audio/AudioOutputFactory.h"
#include "audio/MixExportOptions.h"
#include "audio/PeakEnvelope.h"
#include "audio/PlaybackRenderer.h"
#include "audio/StemMixer.h"
#include "audio/StemNode.h"
#include "audio/StemScanner.h"
#include "audio/StemStreamer.h"
#include "model/StemTrack.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <memory>
#include <optional>

class GrowingEnvelope;
class IAudioOutput;
class PracticeControls;

/// A stem of a separation that is still running, as `AudioEngine::loadGrowingTracks` takes it:
/// its track (whose file is where the finished stem will be), the WAV file that holds it so far,
/// the frames in it, and its length once done.
struct GrowingStem
{
    StemTrackPtr track;
    QString partialPath;
    std::int64_t frames = 0;
    std::int64_t totalFrames = 0;
};

/// Plays the stems of one song together, sample-aligned, as a small mixer: a gain per stem that
/// follows its volume, mute and solo; play, pause, stop and seek over the whole set; a position
/// clock for the transport; and an offline export of the audible mix.
///
/// Everything here belongs to the main thread: every call, every property and its signal. Files
/// are decoded and mixes rendered on worker threads while the caller's coroutine waits.
///
/// Failures are returned, not thrown: the two coroutines give back an `AudioEngineError`, or
/// nothing on success (an exception would hang a caller that waits with QCoro::waitFor, which
/// does not pass exceptions on in this QCoro). Nothing else fails.
class AudioEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double totalDuration READ totalDuration NOTIFY totalDurationChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    Q_PROPERTY(double sampleRate READ sampleRate NOTIFY sampleRateChanged)
    Q_PROPERTY(qint64 playbackStartFrame READ playbackStartFrame NOTIFY playbackStartFrameChanged)
    Q_PROPERTY(QList<QUuid> orderedIDs READ orderedIDs NOTIFY stemNodesChanged)
    Q_PROPERTY(bool isWaitingForSeparation READ isWaitingForSeparation NOTIFY isWaitingForSeparationChanged)

public:
    /// Seconds before the end at which playback counts as finished.
    static constexpr double kEndTolerance = 0.05;
    /// Interval of the position clock while playing, in milliseconds.
    static constexpr int kPositionIntervalMs = 50;

    /// Plays through the output of `kind`: by default the device, or the null output when
    /// VELA_AUDIO_OUTPUT is "null". Main thread.
    explicit AudioEngine(AudioOutputKind kind = AudioOutputKind::automatic, QObject* parent = nullptr);
    /// Plays through the given output (a fake one in tests). Main thread.
    explicit AudioEngine(std::unique_ptr<IAudioOutput> output, QObject* parent = nullptr);
    ~AudioEngine() override;

    bool isPlaying() const { return m_isPlaying; }
    /// The transport position shown to the user, in seconds.
    double currentTime() const { return m_currentTime; }
    /// The longest loaded stem, in seconds.
    double totalDuration() const { return m_totalDuration; }
    /// True after a complete load.
    bool isLoaded() const { return m_isLoaded; }
    /// Time base of every frame/second conversion: the rate of the first loaded stem. Kept by
    /// `unloadAll` until the next load sets it.
    double sampleRate() const { return m_sampleRate; }
    /// Frame of the stems at which the current run of playback begins.
    qint64 playbackStartFrame() const { return m_playbackStartFrame; }
    /// The loaded stems' track ids in load order.
    const QList<QUuid>& orderedIDs() const { return m_orderedIDs; }

    /// Stops, unloads, then opens and checks every track's file and reads it once through (in
    /// parallel on worker threads, passing each block to the load observer) and adds the stems
    /// in list order, updating each track's sampleRate, durationSeconds and channelCount, and
    /// starts the output. The stems then stream from their files while they play, converted to
    /// the first stem's rate; memory does not grow with their length. Each stem plays at unity
    /// gain until `updateMix`.
    /// Returns an `AudioEngineError`: at the first stem in list order that fails (fileNotFound,
    /// platformError, unsupportedFormat) the load stops there with the stems before it loaded
    /// and `isLoaded` false; engineStartFailed when the output cannot start, with every stem
    /// loaded and `isLoaded` true. A load overtaken by another load or `unloadAll` ends quietly.
    QCoro::Task<std::optional<AudioEngineError>> loadTracks(StemTrackList tracks);
    /// Stops playback and the output and drops every stem. `sampleRate` and
    /// `playbackStartFrame` keep their values.
    void unloadAll();

    /// Stops, unloads, and loads stems a separation is still writing, in list order, each at
    /// the rate of the first: they are as long as they will be (the timeline is the whole song)
    /// but play only up to what is written, waiting there (`isWaitingForSeparation`) until
    /// `growStem` says more is. Tracks get their rate, length and channels; waveforms grow on a
    /// worker as the frames come. Returns an `AudioEngineError` as `loadTracks` does (a partial
    /// file that cannot be opened, or of another rate: unsupportedFormat); then nothing stays
    /// loaded, except after engineStartFailed.
    std::optional<AudioEngineError> loadGrowingTracks(const QList<GrowingStem>& stems);
    /// More of the growing stem of `id` is written: its first `frames` frames.
    void growStem(const QUuid& id, std::int64_t frames);
    /// Whether a loaded stem is still being written.
    bool hasGrowingStems() const;
    /// Adds finished stem files to the loaded stems without stopping playback (the stems a
    /// separation makes at its end, from others). Tracks already loaded are skipped. Returns an
    /// `AudioEngineError` as `loadTracks` does for the first stem that fails; the stems before it
    /// stay added.
    QCoro::Task<std::optional<AudioEngineError>> addTracks(StemTrackList tracks);
    /// Whether playback holds at frames a separation has not written yet; it goes on by itself
    /// once they are there.
    bool isWaitingForSeparation() const { return m_isWaitingForSeparation; }

    /// Starts playing from the current position; from the start when the position is at the end.
    /// Only when loaded and not playing.
    void play();
    /// Pauses, keeping the position. Only when playing.
    void pause();
    /// Stops and goes back to 0.
    void stop();
    /// Moves to `seconds`, clamped to 0...totalDuration; keeps playing if it was.
    void seek(double seconds);
    /// Applies the gain rule (mute wins over solo; any solo silences the stems not soloed;
    /// volume passes unchanged) to every track of the list that has a stem; stems whose track is
    /// not in the list keep their gain.
    void updateMix(const StemTrackList& tracks);

    /// Writes the audible mix of `tracks` (gains by the rule of `updateMix`, taken now) to `to`
    /// as a 24-bit PCM file `totalDuration` long, mixed as playback mixes, in the container the
    /// extension names (see `MixRenderer`), streaming the stems on a worker thread. Changes nothing of the
    /// engine. Returns an `AudioEngineError`: exportFailed ("No stems loaded", "No audible tracks to
    /// export", "Could not allocate output buffer"), fileNotFound, platformError. On failure an
    /// existing file at `to` is left as it was. `options` export a range of the song, or at
    /// another tempo or key (see `MixRenderer`).
    QCoro::Task<std::optional<AudioEngineError>> exportMix(
        StemTrackList tracks, QUrl to, MixExportOptions options = {});

    /// Sets what sees every decoded block of the next loads' reading pass (on worker threads).
    void setLoadObserver(StemBlockObserver observer) { m_loadObserver = std::move(observer); }
    /// Whether the next loads gather waveform envelopes (on by default). Off where nothing draws
    /// them, since they grow with the song's length.
    void setGathersEnvelopes(bool gathers) { m_gathersEnvelopes = gathers; }

    /// Blocks until every stem holds its read-ahead from the play position, at most `timeoutMs`;
    /// returns whether it got there. For drivers that render the mixer by hand.
    bool waitUntilBuffered(int timeoutMs = 10000);
    /// Blocks in which a stem had no frames ready when it played (it played silence instead).
    std::uint64_t underrunCount() const { return m_mixer.underrunCount(); }

    /// Whether a stem is loaded for the track id.
    bool hasStemNode(const QUuid& id) const;
    /// The gain last applied to the stem of the track id, if loaded.
    std::optional<float> effectiveVolume(const QUuid& id) const;
    /// Applies a gain to the stem of the track id (ramped, no click) and records it as its
    /// effective volume. Ignored when no stem is loaded for the id.
    void setEffectiveVolume(const QUuid& id, float gain);

    /// Updates `currentTime` from the mixer's frame counter less the output's latency, and ends
    /// playback `kEndTolerance` before the end. Run by the position timer every
    /// `kPositionIntervalMs` while playing; public for drivers that render by hand.
    void updatePosition();
    /// Whether the position timer runs.
    bool isPositionTimerActive() const { return m_positionTimer.isActive(); }
    /// The mixer the output renders; tests render it directly.
    StemMixer& mixer() { return m_mixer; }
    /// What the output plays: the mixer with the loop, tempo and transpose applied.
    PlaybackRenderer& renderer() { return m_renderer; }

    /// Tempo, transpose and the loop of playback. The clock and every time of the engine stay
    /// in song time whatever the tempo.
    PracticeControls* practice() const { return m_practice; }
    /// The waveform of the stem of a track id, built while it loaded; null when not loaded.
    PeakEnvelopePtr envelope(const QUuid& id) const;
    /// The length of the song (the longest stem) in frames of `sampleRate`.
    qint64 totalFrames() const { return m_totalFrames; }

Q_SIGNALS:
    void isPlayingChanged();
    void currentTimeChanged();
    void totalDurationChanged();
    void isLoadedChanged();
    void sampleRateChanged();
    void playbackStartFrameChanged();
    /// The set of stems (`orderedIDs`, and which ids have a stem) changed.
    void stemNodesChanged();
    /// A stem could not be read while playing (the file was cut short, removed or damaged); it
    /// plays silence from then on. `message` names the file and the reason. Once per stem.
    void playbackFailed(const QString& message);
    /// A stem's envelope became available, or all were dropped.
    void envelopesChanged();
    void isWaitingForSeparationChanged();

private:
    void setPlaying(bool playing);
    void setCurrentTime(double seconds);
    void setTotalDuration(double seconds);
    void setLoaded(bool loaded);
    void setSampleRate(double hz);
    void scheduleAll(qint64 fromFrame);
    void startPlaying(qint64 clockFloorFrame);
    void stopPlaying();
    void publishStems();
    void reportStreamFailures();
    std::optional<AudioEngineError> startOutputIfNeeded();
    void enterLoop();
    void setWaitingForSeparation(bool waiting);
    QCoro::Task<> followEnvelope(QUuid id, std::shared_ptr<GrowingEnvelope> envelope);
    StreamedStemPtr addStream(const StemTrackPtr& track, StreamedStemPtr stream);

    // Declared before the output: the output stops, and is destroyed, first.
    StemMixer m_mixer;
    // Reads the mixer's position, so it is made after the mixer and stops before it goes.
    StemStreamer m_streamer;
    PlaybackRenderer m_renderer {m_mixer};
    std::unique_ptr<IAudioOutput> m_output;
    PracticeControls* m_practice;
    QHash<QUuid, PeakEnvelopePtr> m_envelopes;
    qint64 m_totalFrames = 0;
    QTimer m_positionTimer;

    QHash<QUuid, StemNode> m_stemNodes;
    QList<QUuid> m_orderedIDs;
    bool m_isPlaying = false;
    double m_currentTime = 0.0;
    double m_totalDuration = 0.0;
    bool m_isLoaded = false;
    qint64 m_playbackStartFrame = 0;
    double m_sampleRate = 44100.0;

    // The clock never shows less than where the current run of playback began, however late
    // the device is.
    qint64 m_clockFloorFrame = 0;
    // Raised by every unload, so a load waiting for its decoders knows it was overtaken.
    quint64 m_loadGeneration = 0;
    std::shared_ptr<std::atomic<bool>> m_loadCancelled;
    StemBlockObserver m_loadObserver;
    bool m_gathersEnvelopes = true;
    bool m_isWaitingForSeparation = false;
};
