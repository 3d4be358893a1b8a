// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioEngine.h"

#include "audio/AudioEngineError.h"
#include "audio/GrowingEnvelope.h"
#include "audio/GrowingWavSource.h"
#include "audio/IAudioOutput.h"
#include "audio/MixGainRule.h"
#include "audio/MixRenderer.h"
#include "audio/PracticeControls.h"
#include "audio/ResampledStemSource.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// The result of scanning one stem on a worker: the scanned stem, or the error it threw. When
// neither is set, the loaders take the load as given up.
struct ScanOutcome
{
    std::optional<StemScanner::Result> stem;
    std::optional<AudioEngineError> error;
};

// Runs on a worker thread and turns an AudioEngineError into a value, so it reaches the awaiting
// coroutine as data rather than as an exception through the future.
ScanOutcome scan(
    const QUrl& url, int index, const StemBlockObserver& observer, const std::atomic<bool>* cancelled)
{
    try {
        return {StemScanner::scan(url, index, observer, cancelled), std::nullopt};
    } catch (const AudioEngineError& error) {
        return {std::nullopt, error};
    }
}

// The stem as the mixer plays it: from its file, converted to the engine's rate if need be.
StreamedStemPtr makeStream(const StemScanner::Result& stem, double rate, const QUrl& url)
{
    // Same rate: the file is streamed as it is. Otherwise a resampler wraps the source, and the
    // stem's length is the converted frame count, not the file's.
    if (stem.sampleRate == rate)
        return std::make_shared<StreamedStem>(stem.source, stem.frameCount, url.fileName());
    const std::int64_t frames = ResampledStemSource::convertedLength(stem.frameCount, stem.sampleRate, rate);
    return std::make_shared<StreamedStem>(
        std::make_shared<ResampledStemSource>(stem.source, rate), frames, url.fileName());
}

// The export counterpart of scan: a render error is returned as a value from the worker.
std::optional<AudioEngineError> renderCatching(
    const QList<MixItem>& items, const QUrl& to, double seconds, const MixExportOptions& options)
{
    try {
        MixRenderer::render(items, to, seconds, options);
        return std::nullopt;
    } catch (const AudioEngineError& error) {
        return error;
    }
}
} // namespace

// Q_ASSERT checks only in debug builds. Every method using this expects to run on the thread that
// owns the engine.
#define VELA_ASSERT_MAIN_THREAD() Q_ASSERT(QThread::currentThread() == thread())

AudioEngine::AudioEngine(AudioOutputKind kind, QObject* parent)
    : AudioEngine(AudioOutputFactory::create(kind), parent)
{
}

// The streamer reads the mixer's position through the callback. The practice controls are parented
// to the engine, so Qt deletes them with it.
AudioEngine::AudioEngine(std::unique_ptr<IAudioOutput> output, QObject* parent)
    : QObject(parent)
    , m_streamer([this] { return m_mixer.position(); })
    , m_output(std::move(output))
    , m_practice(new PracticeControls(m_renderer, this))
    , m_loadCancelled(std::make_shared<std::atomic<bool>>(false))
{
    // A member of the engine: it dies with it, so a tick never reaches a destroyed engine.
    m_positionTimer.setInterval(kPositionIntervalMs);
    connect(&m_positionTimer, &QTimer::timeout, this, &AudioEngine::updatePosition);
    // Any change to the loop goes through enterLoop, which passes it to the streamer and may move
    // playback.
    connect(m_practice, &PracticeControls::loopChanged, this, &AudioEngine::enterLoop);
}

AudioEngine::~AudioEngine()
{
    // Readers of a load still in flight are told to give up, and the output is stopped before the
    // members it plays from are destroyed.
    m_loadCancelled->store(true);
    m_output->stop();
}

// ---- loading ------------------------------------------------------------------------------

QCoro::Task<std::optional<AudioEngineError>> AudioEngine::loadTracks(StemTrackList tracks)
{
    VELA_ASSERT_MAIN_THREAD();
    // unloadAll raises the generation and swaps the cancel flag, so an earlier load or follower
    // still awaiting sees it was overtaken and returns quietly.
    stop();
    unloadAll();
    // Null tracks are dropped. An empty list leaves the engine unloaded and is not an error.
    tracks.removeAll(StemTrackPtr());
    if (tracks.isEmpty())
        co_return std::nullopt;

    // This load's generation and its own cancel flag. A later unloadAll replaces m_loadCancelled,
    // but this copy still points at the flag that unload set.
    const quint64 generation = m_loadGeneration;
    const std::shared_ptr<std::atomic<bool>> cancelled = m_loadCancelled;
    // Every stem is read at once on the worker pool; they are taken, and committed, in list
    // order. Leaving early (failure, overtaken) tells the readers still running to give up.
    const auto stopReaders = qScopeGuard([cancelled] { cancelled->store(true); });
    std::vector<QFuture<ScanOutcome>> scans;
    // Each stem's waveform is gathered from the blocks of the loading pass, by the worker that
    // reads that stem; the builder is taken once its worker is done.
    const auto envelopes = std::make_shared<std::vector<PeakEnvelopeBuilder>>(std::size_t(tracks.size()));
    // The gather setting and the outer observer are copied when the load starts; changing them
    // later does not affect it. Each worker writes only its own builder index, so the builders
    // need no lock.
    const StemBlockObserver observer
        = [envelopes, gather = m_gathersEnvelopes, outer = m_loadObserver](
              int index, const float* interleaved, std::int64_t frames, int channels, double rate) {
              if (gather)
                  (*envelopes)[std::size_t(index)].pushInterleaved(interleaved, channels, frames);
              if (outer)
                  outer(index, interleaved, frames, channels, rate);
          };
    for (int i = 0; i < tracks.size(); ++i) {
        const QUrl url = tracks[i]->fileURL();
        scans.push_back(QtConcurrent::run(
            [url, i, observer, cancelled] { return scan(url, i, observer, cancelled.get()); }));
    }

    // Back to the event loop at least once, even when the files were read at once, so a load
    // asked for is always overtaken by an unload or another load that follows it.
    QPointer<AudioEngine> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    double longest = 0.0;
    double chosenRate = 44100.0;
    std::vector<StreamedStemPtr> streams;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        ScanOutcome result = co_await scans[i];
        // The engine destroyed, a newer load or unload, or a scan that gave up: all three end the
        // load quietly, without an error.
        if (!self || m_loadGeneration != generation || (!result.error && !result.stem))
            co_return std::nullopt;
        if (result.error)
            co_return result.error;

        const StemTrackPtr& track = tracks[qsizetype(i)];
        if (m_stemNodes.contains(track->id()))
            continue; // the same track twice is still one stem
        const StemScanner::Result& stem = *result.stem;
        // The first committed stem sets the engine's rate; later stems with other rates are
        // resampled to it. For example, 48000 Hz first and then a 44100 Hz stem means the second
        // is converted to 48000 Hz.
        if (m_orderedIDs.isEmpty())
            chosenRate = stem.sampleRate;
        StreamedStemPtr stream;
        try {
            stream = makeStream(stem, chosenRate, track->fileURL());
        } catch (const AudioEngineError& error) {
            co_return error;
        }
        streams.push_back(stream);
        // The streamer gets the growing list after each stem, so it starts reading early stems
        // while later ones are still scanned.
        m_streamer.setStems(streams);
        // A new node starts at gain 1, with no mixer slot (-1) and no failure reported;
        // publishStems gives it its slot.
        m_stemNodes.insert(track->id(), StemNode {stream, 1.0f, -1, stream, false, nullptr, nullptr});
        // The waveform is finished at the file's own rate. Its builder saw the file's frames, not
        // the resampled ones.
        m_envelopes.insert(track->id(), (*envelopes)[i].finish(stem.sampleRate));
        m_totalFrames = std::max<qint64>(m_totalFrames, stream->frameCount());
        m_orderedIDs.append(track->id());
        // Published and signalled per stem, so stems appear one by one rather than when all are
        // read.
        publishStems();
        Q_EMIT stemNodesChanged();
        Q_EMIT envelopesChanged();

        // Duration uses the file's own frames and rate. For example, 2,646,000 frames at 44100 Hz
        // gives 60 s.
        const double seconds = double(stem.frameCount) / stem.sampleRate;
        track->setSampleRate(stem.sampleRate);
        track->setDurationSeconds(seconds);
        track->setChannelCount(stem.channelCount);
        longest = std::max(longest, seconds);
    }

    // Only once every stem is in are rate, duration, loop time base and the loaded state set, and
    // playback is prepared from frame 0.
    setSampleRate(chosenRate);
    setTotalDuration(longest);
    m_practice->setTimeBase(chosenRate, longest);
    setLoaded(true);
    if (auto error = startOutputIfNeeded())
        co_return error;
    scheduleAll(0);
    co_return std::nullopt;
}

void AudioEngine::unloadAll()
{
    VELA_ASSERT_MAIN_THREAD();
    // The generation invalidates pending loads and envelope followers. The old flag stops readers
    // still running, and the next load gets a fresh flag.
    ++m_loadGeneration;
    m_loadCancelled->store(true);
    m_loadCancelled = std::make_shared<std::atomic<bool>>(false);

    m_mixer.setPlaying(false);
    m_output->stop();
    m_renderer.stop();
    // Nothing renders any more, so the stems can go right here.
    m_mixer.clearWhileStopped();
    m_streamer.setStems({});
    // The change signals go out only when stems were actually removed, so unloading an empty
    // engine stays silent.
    const bool hadStems = !m_orderedIDs.isEmpty() || !m_stemNodes.isEmpty();
    m_stemNodes.clear();
    m_orderedIDs.clear();
    m_envelopes.clear();
    m_totalFrames = 0;
    if (hadStems) {
        Q_EMIT stemNodesChanged();
        Q_EMIT envelopesChanged();
    }
    setLoaded(false);
    stopPlaying();
    setCurrentTime(0.0);
    setTotalDuration(0.0);
    m_practice->setTimeBase(m_sampleRate, 0.0);
}

// Loads the partial WAV files of a separation still running. This happens synchronously: only
// headers are opened here, and the audio is streamed as it is written.
std::optional<AudioEngineError> AudioEngine::loadGrowingTracks(const QList<GrowingStem>& stems)
{
    VELA_ASSERT_MAIN_THREAD();
    stop();
    unloadAll();
    // A rate of 0 means none is known yet; the first stem sets it.
    double rate = 0.0;
    std::int64_t longest = 0;
    std::vector<StreamedStemPtr> streams;
    try {
        for (const GrowingStem& stem : stems) {
            // Null tracks and a second entry for the same track are skipped.
            if (!stem.track || m_stemNodes.contains(stem.track->id()))
                continue;
            auto source = std::make_shared<GrowingWavSource>(stem.partialPath, stem.frames, stem.totalFrames);
            // The stems of one separation share the model's rate; anything else is not ours to play.
            if (rate == 0.0)
                rate = source->sampleRate();
            else if (source->sampleRate() != rate)
                throw AudioEngineError::unsupportedFormat();
            auto envelope = std::make_shared<GrowingEnvelope>(stem.partialPath, stem.totalFrames);
            const QString name = QFileInfo(stem.track->fileURL().toLocalFile()).fileName();
            auto stream = std::make_shared<StreamedStem>(source, stem.totalFrames, name);
            m_stemNodes.insert(
                stem.track->id(), StemNode {stream, 1.0f, -1, stream, false, source, envelope});
            m_orderedIDs.append(stem.track->id());
            streams.push_back(stream);
            // Every stem reports the shared rate and its full length, total frames over rate,
            // though only part of it is written yet.
            stem.track->setSampleRate(rate);
            stem.track->setDurationSeconds(double(stem.totalFrames) / rate);
            stem.track->setChannelCount(source->channelCount());
            longest = std::max(longest, stem.totalFrames);
        }
    } catch (const AudioEngineError& error) {
        // A stem with another rate undoes the stems already inserted, so the engine is left
        // unloaded.
        unloadAll();
        return error;
    }
    // No usable stem leaves the engine unloaded without an error.
    if (m_orderedIDs.isEmpty())
        return std::nullopt;
    m_streamer.setStems(streams);
    m_totalFrames = longest;
    publishStems();
    Q_EMIT stemNodesChanged();
    setSampleRate(rate);
    setTotalDuration(double(longest) / rate);
    m_practice->setTimeBase(rate, double(longest) / rate);
    setLoaded(true);
    // Passes each stem's frames already written, which also starts its waveform follower.
    for (const GrowingStem& stem : stems) {
        if (stem.track)
            growStem(stem.track->id(), stem.frames);
    }
    if (auto error = startOutputIfNeeded())
        return error;
    scheduleAll(0);
    return std::nullopt;
}

void AudioEngine::growStem(const QUuid& id, std::int64_t frames)
{
    VELA_ASSERT_MAIN_THREAD();
    const auto node = m_stemNodes.find(id);
    // Only stems loaded as growing files can grow; other ids are ignored.
    if (node == m_stemNodes.end() || !node->growing)
        return;
    node->growing->setWrittenFrames(frames);
    // Waking the streamer lets it read the newly written frames right away.
    m_streamer.wake();
    const std::shared_ptr<GrowingEnvelope> envelope = node->growingEnvelope;
    if (!envelope)
        return;
    // The target is raised every time. A new follower starts only when none runs; a running one
    // sees the higher target when it checks at the end of its pass.
    envelope->setTarget(frames);
    if (!envelope->isBusy())
        followEnvelope(id, envelope);
}

QCoro::Task<> AudioEngine::followEnvelope(QUuid id, std::shared_ptr<GrowingEnvelope> envelope)
{
    // The task is not kept: it ends on its own once the waveform caught up, or its stem went.
    const QPointer<AudioEngine> self(this);
    const quint64 generation = m_loadGeneration;
    envelope->setBusy(true);
    for (;;) {
        // Each pass reads up to the target as it stood when the pass began.
        const std::int64_t target = envelope->target();
        auto reading = QtConcurrent::run([envelope, target]() -> PeakEnvelopePtr {
            try {
                return envelope->advance(target);
            } catch (const AudioEngineError&) {
                // A read error gives a null envelope, which ends the follower below.
                return nullptr; // playback reports a file that cannot be read
            }
        });
        const PeakEnvelopePtr result = co_await reading;
        if (!self || m_loadGeneration != generation)
            co_return;
        const auto node = m_stemNodes.constFind(id);
        // The stem removed, its envelope replaced by another, or a failed read all end the
        // follower.
        if (node == m_stemNodes.constEnd() || node->growingEnvelope != envelope || !result)
            break;
        m_envelopes.insert(id, result);
        Q_EMIT envelopesChanged();
        // When growStem raised the target during the read, another pass follows. For example, a
        // pass reads to 1000, and growStem sets 1500 meanwhile, so the next pass reads to 1500.
        if (envelope->target() <= target)
            break;
    }
    // Cleared so that the next growStem starts a new follower.
    envelope->setBusy(false);
}

bool AudioEngine::hasGrowingStems() const
{
    for (const StemNode& node : m_stemNodes) {
        const std::atomic<std::int64_t>* written = node.growing ? node.growing->writtenFrames() : nullptr;
        // A growing stem counts until its written frames reach its full length. Stems loaded from
        // finished files have no counter and never count.
        if (written && written->load(std::memory_order_acquire) < node.growing->frameCount())
            return true;
    }
    return false;
}

QCoro::Task<std::optional<AudioEngineError>> AudioEngine::addTracks(StemTrackList tracks)
{
    VELA_ASSERT_MAIN_THREAD();
    tracks.removeAll(StemTrackPtr());
    // With nothing loaded yet, adding is a full load, which also sets the engine's rate.
    if (!m_isLoaded)
        co_return co_await loadTracks(tracks);
    const quint64 generation = m_loadGeneration;
    const std::shared_ptr<std::atomic<bool>> cancelled = m_loadCancelled;
    const QPointer<AudioEngine> self(this);
    std::vector<StreamedStemPtr> added;
    std::optional<AudioEngineError> failure;
    // Stems are read one after another, each on a worker with its own waveform builder.
    for (const StemTrackPtr& track : std::as_const(tracks)) {
        if (m_stemNodes.contains(track->id()))
            continue;
        const QUrl url = track->fileURL();
        const bool gather = m_gathersEnvelopes;
        auto reading = QtConcurrent::run(
            [url, gather, cancelled]() -> std::pair<ScanOutcome, PeakEnvelopePtr> {
                PeakEnvelopeBuilder builder;
                const StemBlockObserver observer
                    = [&builder](int, const float* interleaved, std::int64_t frames, int channels, double) {
                          builder.pushInterleaved(interleaved, channels, frames);
                      };
                // Index 0, since each worker scans a single stem.
                ScanOutcome outcome = scan(url, 0, gather ? observer : StemBlockObserver(), cancelled.get());
                const double rate = outcome.stem ? outcome.stem->sampleRate : 0.0;
                return {std::move(outcome), gather ? builder.finish(rate) : nullptr};
            });
        auto [outcome, envelope] = co_await reading;
        if (!self || m_loadGeneration != generation || (!outcome.error && !outcome.stem))
            co_return std::nullopt;
        // The first error stops adding. Stems added before it are still published below, and the
        // error is returned after that.
        if (outcome.error) {
            failure = outcome.error;
            break;
        }
        if (m_stemNodes.contains(track->id()))
            continue; // added by another call meanwhile
        StreamedStemPtr stream;
        try {
            // Added stems are converted to the rate the engine already plays at.
            stream = makeStream(*outcome.stem, m_sampleRate, url);
        } catch (const AudioEngineError& error) {
            failure = error;
            break;
        }
        m_stemNodes.insert(track->id(), StemNode {stream, 1.0f, -1, stream, false, nullptr, nullptr});
        if (envelope)
            m_envelopes.insert(track->id(), envelope);
        m_orderedIDs.append(track->id());
        track->setSampleRate(outcome.stem->sampleRate);
        track->setDurationSeconds(double(outcome.stem->frameCount) / outcome.stem->sampleRate);
        track->setChannelCount(outcome.stem->channelCount);
        added.push_back(stream);
    }
    // Nothing added: the engine is unchanged, and the error, if any, is returned.
    if (added.empty())
        co_return failure;
    std::vector<StreamedStemPtr> streams;
    // The streamer gets every stem in load order, the new ones included.
    for (const QUuid& id : std::as_const(m_orderedIDs)) {
        if (StreamedStemPtr stream = m_stemNodes.value(id).stream)
            streams.push_back(std::move(stream));
    }
    m_streamer.setStems(streams);
    // Handed to the mixer once their first frames are read in, so playback does not hold for
    // them (a short while at most: the disk is quick).
    for (int tries = 0; tries < 50; ++tries) {
        const std::int64_t position = m_mixer.position();
        if (std::all_of(added.begin(), added.end(), [position](const StreamedStemPtr& stream) {
                // Ready means readable at the current position and one chunk beyond. 50 tries of
                // 10 ms wait about half a second at most; after that the stems are published
                // anyway.
                return stream->isReady(position) && stream->isReady(position + StreamedStem::kChunkFrames);
            }))
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (!self || m_loadGeneration != generation)
            co_return std::nullopt;
    }
    publishStems();
    Q_EMIT stemNodesChanged();
    Q_EMIT envelopesChanged();
    co_return failure;
}

void AudioEngine::publishStems()
{
    // Rebuilds the mixer's list in load order, skipping nodes without a buffer. Each node's
    // mixerIndex becomes its position, so setGain reaches the right slot. For example, when the
    // first node is skipped, the third one gets index 1.
    std::vector<StemMixer::Stem> stems;
    stems.reserve(std::size_t(m_orderedIDs.size()));
    for (const QUuid& id : std::as_const(m_orderedIDs)) {
        auto node = m_stemNodes.find(id);
        if (node == m_stemNodes.end() || !node->buffer)
            continue;
        node->mixerIndex = int(stems.size());
        stems.push_back({node->buffer, node->effectiveVolume});
    }
    m_mixer.setStems(std::move(stems));
}

std::optional<AudioEngineError> AudioEngine::startOutputIfNeeded()
{
    // A running output is left as it is, with its rate and channel count unchanged.
    if (m_output->isRunning())
        return std::nullopt;
    // The output gets as many channels as the widest stem, at least 1. A mono stem with a stereo
    // stem gives 2.
    int channels = 1;
    for (const StemNode& node : std::as_const(m_stemNodes))
        channels = std::max(channels, node.buffer->channelCount());
    m_renderer.prepare(m_sampleRate, channels);
    if (const auto error = m_output->start(m_renderer, m_sampleRate, channels))
        return AudioEngineError::engineStartFailed(*error);
    return std::nullopt;
}

// ---- transport ----------------------------------------------------------------------------

void AudioEngine::play()
{
    VELA_ASSERT_MAIN_THREAD();
    // Play does nothing while unloaded or already playing.
    if (!m_isLoaded || m_isPlaying)
        return;
    // Playing on from the end would only end again at once: start over instead.
    if (m_currentTime >= m_totalDuration - kEndTolerance)
        seek(0.0);
    // Playback starts at the current time in frames, rounded. For example, 12.5 s at 44100 Hz
    // gives frame 551250, which also becomes the clock's floor.
    startPlaying(qint64(std::llround(m_currentTime * m_sampleRate)));
}

void AudioEngine::pause()
{
    VELA_ASSERT_MAIN_THREAD();
    if (!m_isPlaying)
        return;
    // The clock's time is taken before stopping and set again after it, so the pause lands exactly
    // there.
    const double position = m_currentTime;
    m_mixer.setPlaying(false);
    stopPlaying();
    setCurrentTime(position);
    // The stretcher has played ahead of the clock; resume exactly where the clock stopped.
    if (m_renderer.isStretching())
        scheduleAll(qint64(std::llround(position * m_sampleRate)));
}

void AudioEngine::stop()
{
    VELA_ASSERT_MAIN_THREAD();
    m_mixer.setPlaying(false);
    stopPlaying();
    // Stop rewinds to the start, unlike pause.
    setCurrentTime(0.0);
    scheduleAll(0);
}

void AudioEngine::seek(double seconds)
{
    VELA_ASSERT_MAIN_THREAD();
    const bool wasPlaying = m_isPlaying;
    // NaN becomes 0, and the time is clamped to the song. On a 240 s song, seek(-3) goes to 0 and
    // seek(500) goes to 240.
    double t = std::isnan(seconds) ? 0.0 : seconds;
    t = std::min(t, m_totalDuration);
    t = std::max(t, 0.0);
    m_practice->noteSeek(t);

    m_mixer.setPlaying(false);
    stopPlaying();
    setCurrentTime(t);
    // The frame is truncated, not rounded as in play.
    const auto frame = qint64(t * m_sampleRate);
    scheduleAll(frame);
    // Playback resumes only when it was playing before the seek.
    if (wasPlaying)
        startPlaying(frame);
}

void AudioEngine::scheduleAll(qint64 fromFrame)
{
    // The signal goes out only when the start frame changes. The renderer never seeks below frame
    // 0.
    if (m_playbackStartFrame != fromFrame) {
        m_playbackStartFrame = fromFrame;
        Q_EMIT playbackStartFrameChanged();
    }
    m_renderer.seek(std::max<qint64>(fromFrame, 0));
    m_streamer.wake();
}

bool AudioEngine::waitUntilBuffered(int timeoutMs)
{
    // Blocks the caller for up to timeoutMs while the streamer fills its buffers.
    return m_streamer.waitUntilBuffered(timeoutMs);
}

void AudioEngine::reportStreamFailures()
{
    for (const QUuid& id : std::as_const(m_orderedIDs)) {
        auto node = m_stemNodes.find(id);
        // Each failed stream is reported once; failureReported keeps later ticks from repeating
        // it. A failure without text is reported as an empty string.
        if (node == m_stemNodes.end() || !node->stream || node->failureReported || !node->stream->hasFailed())
            continue;
        node->failureReported = true;
        Q_EMIT playbackFailed(node->stream->error().value_or(QString()));
    }
}

void AudioEngine::startPlaying(qint64 clockFloorFrame)
{
    // updatePosition never shows a time below this frame, so output latency cannot move the clock
    // back before where playback began.
    m_clockFloorFrame = clockFloorFrame;
    m_mixer.setPlaying(true);
    setPlaying(true);
    m_positionTimer.start();
}

void AudioEngine::stopPlaying()
{
    setPlaying(false);
    setWaitingForSeparation(false);
    m_positionTimer.stop();
}

void AudioEngine::updatePosition()
{
    VELA_ASSERT_MAIN_THREAD();
    // Runs on every position tick, even when stopped, so the mixer's garbage is collected and
    // stream failures are reported.
    m_mixer.collectGarbage();
    reportStreamFailures();
    if (!m_isPlaying || m_orderedIDs.isEmpty())
        return;
    setWaitingForSeparation(m_mixer.isWaitingForSeparation());

    // While stretched the device's latency holds fewer (or more) song frames than real ones.
    const double songPerPlayed = m_renderer.isStretching() ? m_practice->tempo() : 1.0;
    // Latency in song frames. For example, 0.05 s at 44100 Hz is 2205 frames, or 1102.5 while
    // stretched at tempo 0.5.
    const double latencyFrames = m_output->latencySeconds() * m_sampleRate * songPerPlayed;
    // A wrap takes the position back below where this run of playback began.
    double floor = double(m_clockFloorFrame);
    if (m_practice->isLoopEnabled())
        floor = std::min(floor, m_practice->loopStart() * m_sampleRate);
    // The shown position is what the renderer reached minus what still waits in the device, never
    // below the floor.
    const double frame = std::max(floor, double(m_renderer.position()) - latencyFrames);
    double t = frame / m_sampleRate;
    t = std::min(t, m_totalDuration);
    t = std::max(t, 0.0);
    setCurrentTime(t);

    // Without a loop, reaching the end stops the transport and pins the time to the full duration.
    if (m_currentTime >= m_totalDuration - kEndTolerance && !m_practice->isLoopEnabled()) {
        // The mixer plays out what is left; the transport is done.
        stopPlaying();
        setCurrentTime(m_totalDuration);
    }
}

// ---- gains --------------------------------------------------------------------------------

void AudioEngine::updateMix(const StemTrackList& tracks)
{
    VELA_ASSERT_MAIN_THREAD();
    // Solo is judged over the whole list, so a gain depends on every track. Tracks without a
    // loaded stem are skipped.
    const bool anySoloed = MixGainRule::anySoloed(tracks);
    for (const StemTrackPtr& track : tracks) {
        if (track && m_stemNodes.contains(track->id()))
            setEffectiveVolume(track->id(), MixGainRule::gain(*track, anySoloed));
    }
}

PeakEnvelopePtr AudioEngine::envelope(const QUuid& id) const
{
    // Null for an id without a waveform, including stems added while envelopes are not gathered.
    return m_envelopes.value(id);
}

void AudioEngine::enterLoop()
{
    // Loop bounds go to the streamer in whole frames; (0, 0) turns the loop off there.
    if (m_practice->isLoopEnabled())
        m_streamer.setLoop(std::llround(m_practice->loopStart() * m_sampleRate),
            std::llround(m_practice->loopEnd() * m_sampleRate));
    else
        m_streamer.setLoop(0, 0);
    // A loop switched on away from the position starts playing at once, from its start.
    if (!m_isLoaded || !m_practice->isLoopEnabled())
        return;
    const double start = m_practice->loopStart();
    // The loop counts as [start, end): a position exactly at the end also jumps back to the start.
    if (m_currentTime < start || m_currentTime >= m_practice->loopEnd())
        seek(start);
}

bool AudioEngine::hasStemNode(const QUuid& id) const
{
    return m_stemNodes.contains(id);
}

std::optional<float> AudioEngine::effectiveVolume(const QUuid& id) const
{
    const auto node = m_stemNodes.constFind(id);
    if (node == m_stemNodes.constEnd())
        return std::nullopt;
    return node->effectiveVolume;
}

void AudioEngine::setEffectiveVolume(const QUuid& id, float gain)
{
    VELA_ASSERT_MAIN_THREAD();
    const auto node = m_stemNodes.find(id);
    if (node == m_stemNodes.end())
        return;
    // The gain is kept on the node as well, so publishStems can give it back to the mixer when the
    // slots are rebuilt.
    node->effectiveVolume = gain;
    m_mixer.setGain(node->mixerIndex, gain);
}

// ---- export -------------------------------------------------------------------------------

QCoro::Task<std::optional<AudioEngineError>> AudioEngine::exportMix(
    StemTrackList tracks, QUrl to, MixExportOptions options)
{
    VELA_ASSERT_MAIN_THREAD();
    if (!m_isLoaded)
        co_return AudioEngineError::exportFailed(QStringLiteral("No stems loaded"));

    // The export renders from the stems' files, not from the engine's streams. Gains follow the
    // same rule as updateMix, and the length is the loaded song's duration.
    tracks.removeAll(StemTrackPtr());
    const bool anySoloed = MixGainRule::anySoloed(tracks);
    QList<MixItem> items;
    for (const StemTrackPtr& track : std::as_const(tracks))
        items.append({track->fileURL(), MixGainRule::gain(*track, anySoloed)});
    // Taken before the coroutine suspends, so an unload during the render does not change the
    // length.
    const double duration = m_totalDuration;

    // The future is named: GCC 12 destroys a capturing lambda twice when it is a temporary of a
    // co_await expression.
    auto rendering = QtConcurrent::run(
        [items, to, duration, options] { return renderCatching(items, to, duration, options); });
    co_return co_await rendering;
}

// ---- observable fields --------------------------------------------------------------------

void AudioEngine::setPlaying(bool playing)
{
    // Each setter signals only on an actual change, so repeating a value emits nothing.
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    Q_EMIT isPlayingChanged();
}

void AudioEngine::setCurrentTime(double seconds)
{
    if (m_currentTime == seconds)
        return;
    m_currentTime = seconds;
    Q_EMIT currentTimeChanged();
}

void AudioEngine::setTotalDuration(double seconds)
{
    if (m_totalDuration == seconds)
        return;
    m_totalDuration = seconds;
    Q_EMIT totalDurationChanged();
}

void AudioEngine::setLoaded(bool loaded)
{
    if (m_isLoaded == loaded)
        return;
    m_isLoaded = loaded;
    Q_EMIT isLoadedChanged();
}

void AudioEngine::setWaitingForSeparation(bool waiting)
{
    if (m_isWaitingForSeparation == waiting)
        return;
    m_isWaitingForSeparation = waiting;
    Q_EMIT isWaitingForSeparationChanged();
}

void AudioEngine::setSampleRate(double hz)
{
    if (m_sampleRate == hz)
        return;
    m_sampleRate = hz;
    Q_EMIT sampleRateChanged();
}
