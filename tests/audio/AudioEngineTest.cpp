// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioEngine.h"
#include "AudioTestSupport.h"
#include "audio/AudioEngineError.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace AudioTestSupport;

namespace {
// Default rate for the stems written here: at 8000 Hz, 400 frames are 0.05 s and 8000 frames are
// one second, which keeps the expected times exact.
constexpr int kRate = 8000;

// Each test gets a fresh engine whose output is a ManualOutput. The test can read its start count
// and running flag, set failWith or latency on it, and render its mix by hand.
class AudioEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The raw pointer is taken before the unique_ptr moves into the engine. The engine then
        // owns the output, so m_output is valid only while m_engine lives.
        auto output = std::make_unique<ManualOutput>();
        m_output = output.get();
        m_engine = std::make_unique<AudioEngine>(std::move(output));
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes a WAV in which every sample holds value, at rate (kRate unless given), and wraps it
    // in a track.
    StemTrackPtr constantStem(const QString& name, double seconds, float value, int rate = kRate)
    {
        return makeTrack(writeConstant(path(name), rate, seconds, value));
    }

    // A stem whose every frame is different, so the frame that plays can be read off a sample.
    StemTrackPtr rampStem(const QString& name, double seconds)
    {
        // Sample i holds i / 1048576, so frame 41600 reads 41600/1048576. The longest ramp used,
        // 12 s at 8000 Hz, is 96000 frames, so every value stays below 1.
        return makeTrack(writeWav(path(name), kRate, 1, (long long)(seconds * kRate),
            [](long long i, int) { return float(i) / 1048576.0f; }));
    }

    void load(const StemTrackList& tracks)
    {
        // Blocks on the coroutine and fails the test with the engine's description if loadTracks
        // returned an error.
        const auto error = QCoro::waitFor(m_engine->loadTracks(tracks));
        ASSERT_FALSE(error) << error->description().toStdString();
    }

    // Renders mono frames as a device would, once the stems' read-ahead is in, then lets the
    // clock read the mixer.
    std::vector<float> play(long long frames, int block = 400)
    {
        EXPECT_TRUE(m_engine->waitUntilBuffered());
        auto out = render(m_engine->mixer(), 1, frames, block)[0];
        m_engine->updatePosition();
        return out;
    }

    QTemporaryDir m_dir;
    ManualOutput* m_output = nullptr;
    std::unique_ptr<AudioEngine> m_engine;
};

// Returns the error that a load is expected to produce. If the load succeeds, it records a failure
// and returns unsupportedFormat so the caller still has a value to compare.
AudioEngineError loadError(AudioEngine& engine, const StemTrackList& tracks)
{
    const auto error = QCoro::waitFor(engine.loadTracks(tracks));
    if (error)
        return *error;
    ADD_FAILURE() << "the load did not fail";
    return AudioEngineError::unsupportedFormat();
}
} // namespace

// Both stems are at 48000 Hz, so the engine rate, the output's start rate and the track metadata
// all read 48000. The duration comes from the longer stem, 1.5 s. orderedIDs follows the list
// order, and a fresh track's effective volume is 1.0.
TEST_F(AudioEngineTest, LoadAdoptsTheFirstStemsRateAndTheLongestDuration)
{
    const StemTrackList tracks {
        constantStem("a.wav", 1.0, 0.5f, 48000), constantStem("b.wav", 1.5, 0.5f, 48000)};
    load(tracks);

    EXPECT_TRUE(m_engine->isLoaded());
    EXPECT_EQ(m_engine->sampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ(m_engine->totalDuration(), 1.5);
    EXPECT_EQ(m_engine->orderedIDs(), (QList<QUuid> {tracks[0]->id(), tracks[1]->id()}));
    EXPECT_EQ(tracks[1]->sampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ(tracks[1]->durationSeconds(), 1.5);
    EXPECT_EQ(m_engine->effectiveVolume(tracks[0]->id()), 1.0f);
    EXPECT_EQ(m_output->starts, 1);
    EXPECT_EQ(m_output->startedRate, 48000.0);

    // unloadAll clears the stems, IDs and duration and stops the output, but it keeps the sample
    // rate.
    m_engine->unloadAll();
    EXPECT_FALSE(m_engine->isLoaded());
    EXPECT_TRUE(m_engine->orderedIDs().isEmpty());
    EXPECT_FALSE(m_engine->hasStemNode(tracks[0]->id()));
    EXPECT_EQ(m_engine->totalDuration(), 0.0);
    EXPECT_EQ(m_engine->sampleRate(), 48000.0) << "the rate stays until the next load";
    EXPECT_FALSE(m_output->running);
}

TEST_F(AudioEngineTest, LoadingAnEmptyListStopsAndLeavesTheEngineEmpty)
{
    load({constantStem("a.wav", 1.0, 0.5f)});
    m_engine->play();
    // An empty load while playing stops playback and leaves nothing loaded.
    load({});
    EXPECT_FALSE(m_engine->isLoaded());
    EXPECT_FALSE(m_engine->isPlaying());
    EXPECT_TRUE(m_engine->orderedIDs().isEmpty());
}

// b.wav is never written. The load goes in list order: a.wav enters orderedIDs, b.wav fails with
// fileNotFound naming only the file name, and c.wav is never reached. The engine is not marked
// loaded and the output is not started.
TEST_F(AudioEngineTest, AMissingStemInTheMiddleStopsTheLoadThere)
{
    const StemTrackList tracks {constantStem("a.wav", 1.0, 0.5f),
        makeTrack(QUrl::fromLocalFile(path("b.wav"))), constantStem("c.wav", 1.0, 0.5f)};
    const AudioEngineError error = loadError(*m_engine, tracks);

    EXPECT_EQ(error.kind(), AudioEngineError::Kind::fileNotFound);
    EXPECT_EQ(error.description(), QStringLiteral("Audio file not found: b.wav"));
    EXPECT_EQ(m_engine->orderedIDs(), QList<QUuid> {tracks[0]->id()});
    EXPECT_FALSE(m_engine->isLoaded());
    EXPECT_EQ(m_engine->totalDuration(), 0.0);
    EXPECT_EQ(m_output->starts, 0) << "a failed load does not start the output";
}

TEST_F(AudioEngineTest, AnUndecodableStemPassesLibsndfilesMessageOn)
{
    // 4096 bytes of 'x' are not a WAV, so decoding fails. The error is platformError, carries
    // libsndfile's non-empty text, and what() returns the same text as UTF-8.
    QFile garbage(path("x.wav"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    const AudioEngineError error = loadError(*m_engine, {makeTrack(QUrl::fromLocalFile(garbage.fileName()))});
    EXPECT_EQ(error.kind(), AudioEngineError::Kind::platformError);
    EXPECT_FALSE(error.description().isEmpty());
    EXPECT_STREQ(error.what(), error.description().toUtf8().constData());
}

TEST_F(AudioEngineTest, AnOutputThatCannotStartFailsTheLoadButKeepsTheStems)
{
    // When the output cannot start, the load returns engineStartFailed with the device message
    // appended. The stems stay loaded and isLoaded is still true, and exporting the mix succeeds
    // without the device.
    m_output->failWith = QStringLiteral("Device unavailable");
    const StemTrackList tracks {constantStem("a.wav", 1.0, 0.5f)};
    const AudioEngineError error = loadError(*m_engine, tracks);

    EXPECT_EQ(error.kind(), AudioEngineError::Kind::engineStartFailed);
    EXPECT_EQ(error.description(), QStringLiteral("Engine failed to start: Device unavailable"));
    EXPECT_TRUE(m_engine->isLoaded());
    EXPECT_TRUE(m_engine->hasStemNode(tracks[0]->id()));
    EXPECT_EQ(
        QCoro::waitFor(m_engine->exportMix(tracks, QUrl::fromLocalFile(path("mix.wav")))), std::nullopt);
}

TEST_F(AudioEngineTest, ALoadOvertakenByAnUnloadEndsQuietly)
{
    const StemTrackList tracks {constantStem("a.wav", 2.0, 0.5f), constantStem("b.wav", 2.0, 0.5f)};
    auto pending = m_engine->loadTracks(tracks); // suspended on the decoders
    // Unloading while the load is still pending makes the load end with no error. It adds no IDs
    // and never starts the output.
    m_engine->unloadAll();
    EXPECT_EQ(QCoro::waitFor(std::move(pending)), std::nullopt);
    EXPECT_TRUE(m_engine->orderedIDs().isEmpty());
    EXPECT_FALSE(m_engine->isLoaded());
    EXPECT_EQ(m_output->starts, 0);
}

// The effective gain is the track's volume, or 0 when the track is muted, or when another track is
// soloed and this one is not. Mute beats solo. Each output sample is the sum of every stem's
// constant value times its gain; for example, with no solo it is 0.5·1 + 0.25·0.5 + 0.125·0.25 =
// 0.65625.
TEST_F(AudioEngineTest, GainRule)
{
    struct Case
    {
        const char* name;
        bool soloA, soloB, muteA, muteB;
        float gainA, gainB, gainC;
    };
    // Volumes: A 1.0, B 0.5, C 0.25.
    const Case cases[] = {
        {"no solo", false, false, false, false, 1.0f, 0.5f, 0.25f},
        {"solo A", true, false, false, false, 1.0f, 0.0f, 0.0f},
        {"solo A and B", true, true, false, false, 1.0f, 0.5f, 0.0f},
        {"solo and mute A", true, false, true, false, 0.0f, 0.0f, 0.0f},
        {"mute B", false, false, false, true, 1.0f, 0.0f, 0.25f},
    };
    const StemTrackList tracks {constantStem("a.wav", 2.0, 0.5f), constantStem("b.wav", 2.0, 0.25f),
        constantStem("c.wav", 2.0, 0.125f)};
    tracks[1]->setVolume(0.5);
    tracks[2]->setVolume(0.25);
    load(tracks);
    m_engine->play();

    for (const Case& c : cases) {
        tracks[0]->setSoloed(c.soloA);
        tracks[1]->setSoloed(c.soloB);
        tracks[0]->setMuted(c.muteA);
        tracks[1]->setMuted(c.muteB);
        m_engine->updateMix(tracks);

        EXPECT_EQ(m_engine->effectiveVolume(tracks[0]->id()), c.gainA) << c.name;
        EXPECT_EQ(m_engine->effectiveVolume(tracks[1]->id()), c.gainB) << c.name;
        EXPECT_EQ(m_engine->effectiveVolume(tracks[2]->id()), c.gainC) << c.name;
        const auto out = play(1024, 512); // the first block ramps, the second is settled
        EXPECT_FLOAT_EQ(out.back(), 0.5f * c.gainA + 0.25f * c.gainB + 0.125f * c.gainC) << c.name;
    }
}

TEST_F(AudioEngineTest, TracksOutsideTheListKeepTheirGain)
{
    const StemTrackList tracks {constantStem("a.wav", 1.0, 0.5f), constantStem("b.wav", 1.0, 0.5f)};
    load(tracks);
    m_engine->setEffectiveVolume(tracks[1]->id(), 0.3f);
    tracks[0]->setVolume(0.7);
    m_engine->updateMix({tracks[0]});
    EXPECT_EQ(m_engine->effectiveVolume(tracks[0]->id()), 0.7f);
    EXPECT_EQ(m_engine->effectiveVolume(tracks[1]->id()), 0.3f);
    EXPECT_FALSE(m_engine->effectiveVolume(QUuid::createUuid()).has_value());
}

// 41600 frames at 8000 Hz is 5.2 s. While paused the engine renders silence and the clock holds.
// Resuming starts at frame 41600, whose ramp sample is 41600/1048576, and 800 more frames move the
// clock 0.1 s to 5.3.
TEST_F(AudioEngineTest, PauseAndPlayResumeWhereItPaused)
{
    load({rampStem("a.wav", 10.0)});
    m_engine->play();
    EXPECT_TRUE(m_engine->isPositionTimerActive());
    play(41600); // 5.2 s
    EXPECT_DOUBLE_EQ(m_engine->currentTime(), 5.2);

    m_engine->pause();
    EXPECT_FALSE(m_engine->isPlaying());
    EXPECT_FALSE(m_engine->isPositionTimerActive());
    EXPECT_DOUBLE_EQ(m_engine->currentTime(), 5.2);
    for (float sample : play(800))
        ASSERT_EQ(sample, 0.0f) << "paused means silent";
    EXPECT_DOUBLE_EQ(m_engine->currentTime(), 5.2);

    m_engine->play();
    const auto out = play(800);
    EXPECT_EQ(out.front(), 41600.0f / 1048576.0f);
    EXPECT_DOUBLE_EQ(m_engine->currentTime(), 5.3);
}

TEST_F(AudioEngineTest, StopThenPlayStartsFromTheBeginning)
{
    load({rampStem("a.wav", 10.0)});
    m_engine->play();
    play(24000);
    EXPECT_DOUBLE_EQ(m_engine->currentTime(), 3.0);

    // stop resets to frame 0, so the next play begins at the ramp's first sample, 0, and 400
    // frames bring the clock to 0.05 s.
    m_engine->stop();
    EXPECT_FALSE(m_engine->isPlaying());
    EXPECT_EQ(m_engine->currentTime(), 0.0);
    m_engine->play();
    EXPECT_EQ(play(400).front(), 0.0f);
    EXPECT_DOUBLE_EQ(m_engine->currentTime(), 0.05);
}

TEST_F(AudioEngineTest, SeekIsClampedToTheSong)
{
    load({constantStem("a.wav", 10.0, 0.5f), constantStem("b.wav", 12.0, 0.25f)});
    const struct
    {
        double to;
        double expected;
    } cases[] = {{-3.0, 0.0}, {100.0, 12.0}, {4.5, 4.5}, {std::nan(""), 0.0}};
    for (const auto& c : cases) {
        m_engine->seek(c.to);
        EXPECT_EQ(m_engine->currentTime(), c.expected) << c.to;
        EXPECT_EQ(m_engine->playbackStartFrame(), qint64(c.expected * kRate)) << c.to;
        EXPECT_EQ(m_engine->mixer().position(), qint64(c.expected * kRate)) << c.to;
    }
}

TEST_F(AudioEngineTest, SeekPastAShorterStemPlaysOnlyTheLongerOne)
{
    load({constantStem("a.wav", 10.0, 0.5f), constantStem("b.wav", 12.0, 0.25f)});
    EXPECT_DOUBLE_EQ(m_engine->totalDuration(), 12.0);
    m_engine->play();
    m_engine->seek(11.0);
    EXPECT_TRUE(m_engine->isPlaying()) << "a seek while playing keeps playing";
    for (float sample : play(4000))
        ASSERT_EQ(sample, 0.25f);
    EXPECT_DOUBLE_EQ(m_engine->currentTime(), 11.5);
}

TEST_F(AudioEngineTest, PlaybackEndsJustBeforeTheLongestStemAndPlayThenStartsOver)
{
    load({constantStem("a.wav", 10.0, 0.5f), rampStem("b.wav", 12.0)});
    m_engine->play();
    // 11 × 8000 + 7200 = 95200 frames is 11.9 s, so playback is still running. After the block
    // that reaches 11.95 s, playback has stopped and the clock reads the full 12.0. Playing again
    // starts over at frame 0, where A gives 0.5 and B's ramp gives 0.
    play(11 * kRate + 7200); // 11.9 s
    EXPECT_TRUE(m_engine->isPlaying());
    EXPECT_DOUBLE_EQ(m_engine->currentTime(), 11.9);

    play(400); // 11.95 s
    EXPECT_FALSE(m_engine->isPlaying());
    EXPECT_FALSE(m_engine->isPositionTimerActive());
    EXPECT_EQ(m_engine->currentTime(), 12.0);

    m_engine->play();
    EXPECT_TRUE(m_engine->isPlaying());
    EXPECT_EQ(m_engine->currentTime(), 0.0);
    EXPECT_EQ(play(400).front(), 0.5f) << "from frame 0: stem A's 0.5 plus stem B's first sample, 0";
}

// With 0.1 s of output latency, the clock is the rendered position minus the latency, but never
// below the seek point. After 400 frames (0.05 s) it would be 1.95, so it reads 2.0. After 4400
// frames (0.55 s) it reads 2.0 + 0.55 − 0.1 = 2.45.
TEST_F(AudioEngineTest, ClockSubtractsTheOutputLatencyButNeverGoesBackBeforeTheStart)
{
    m_output->latency = 0.1;
    load({constantStem("a.wav", 10.0, 0.5f)});
    m_engine->seek(2.0);
    m_engine->play();
    play(400); // 50 ms rendered, still inside the device
    EXPECT_EQ(m_engine->currentTime(), 2.0);
    play(4000);
    EXPECT_NEAR(m_engine->currentTime(), 2.45, 1e-9);
}

// Signals fire only on a real change: one isLoadedChanged for the load, one stemNodesChanged per
// stem, and two isPlayingChanged for the doubled play and pause.
TEST_F(AudioEngineTest, ObservableFieldsNotifyOnlyOnChange)
{
    QSignalSpy playing(m_engine.get(), &AudioEngine::isPlayingChanged);
    QSignalSpy loaded(m_engine.get(), &AudioEngine::isLoadedChanged);
    QSignalSpy stems(m_engine.get(), &AudioEngine::stemNodesChanged);
    load({constantStem("a.wav", 1.0, 0.5f), constantStem("b.wav", 1.0, 0.5f)});
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(stems.count(), 2) << "stems arrive one by one";
    m_engine->play();
    m_engine->play();
    m_engine->pause();
    m_engine->pause();
    EXPECT_EQ(playing.count(), 2);
}

TEST(AudioEngineNullOutput, ClockRunsInRealTimeWithoutADevice)
{
    // With VELA_AUDIO_OUTPUT set to "null", a default-built engine picks the null output, so the
    // 0.4 s stem plays out against the wall clock with no device.
    qputenv("VELA_AUDIO_OUTPUT", "null");
    QTemporaryDir dir;
    const StemTrackList tracks {makeTrack(writeConstant(dir.filePath("a.wav"), kRate, 0.4, 0.5f))};
    AudioEngine engine; // the environment picks the null output
    ASSERT_FALSE(QCoro::waitFor(engine.loadTracks(tracks)));
    engine.play();

    QElapsedTimer elapsed;
    elapsed.start();
    // Waits for events up to 20 ms at a time so the engine's timers can end playback, and gives up
    // after 5 s.
    while (engine.isPlaying() && elapsed.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(engine.currentTime(), engine.totalDuration());
    // Real time: the 0.35 s to the end, less one block, cannot pass sooner (the upper bound is
    // generous for a busy machine).
    EXPECT_GE(elapsed.elapsed(), 280);
    EXPECT_LT(elapsed.elapsed(), 4000);
}
