// SPDX-License-Identifier: GPL-3.0-or-later
// The application's whole flow with the built-in engine: the real vela-divud-separate with the
// small fixture model placed in the models folder under the published file name.
#include "CannedDialogs.h"
#include "EngineHarness.h"
#include "WavFiles.h"
#include "app/AppState.h"
#include "audio/AudioEngine.h"
#include "separation/ModelCatalog.h"

#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

// The real separator program, with the small fixture model standing in for the standard one.
void useBuiltInSeparator(EngineHarness& harness)
{
    // Points the engine at the real separator program and at a models folder inside the harness's
    // folder, which is created before the copy needs it.
    harness.environment.separatorProgram = QStringLiteral(VELA_SEPARATE_PATH);
    harness.environment.modelsDirectory = harness.path(QStringLiteral("models"));
    QDir().mkpath(harness.environment.modelsDirectory);
    // The fixture is copied under the file name the catalogue gives for htdemucs's first file, so
    // the program finds it as that model. An ASSERT in a void helper only returns from the helper,
    // which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELA_TEST_DATA "/neural/small4.th"),
        harness.environment.modelsDirectory + QLatin1Char('/')
            + ModelCatalog::find(QStringLiteral("htdemucs"))->files.first()));
}

TEST(BuiltInAppFlowTest, SeparatesAndLoadsTheStemsIntoTheMixer)
{
    EngineHarness harness;
    ASSERT_NO_FATAL_FAILURE(useBuiltInSeparator(harness));
    const QString input = harness.path(QStringLiteral("My Song.wav"));
    WavFiles::write(
        input.toStdString(), 48000, 1, 30000, [](std::int64_t i, int c) { return WavFiles::music(i, c); });

    QSettings settings(harness.path(QStringLiteral("settings.ini")), QSettings::IniFormat);
    CannedDialogs dialogs;
    auto* engine = new SeparationEngine(harness.environment);
    AppState state(&settings, &dialogs, new AudioEngine(AudioOutputKind::null), engine);
    state.setEngineKind(SeparationEngineKind::builtIn);
    state.loadInputFile(QUrl::fromLocalFile(input));
    // Two categories are chosen, yet three tracks are loaded below: the third, at index 2, is
    // "other".
    state.setSelectedCategoryIDs({QStringLiteral("vocals"), QStringLiteral("bass")});
    // The stem format setting reaches the program, and the mixer plays what it wrote.
    struct Case
    {
        StemFormat format;
        const char* extension;
        int sndfileFormat;
    };
    const Case cases[] = {{StemFormat::wav16, ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {StemFormat::flac, ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}};
    // Each format writes to its own folder, named after the format's raw value, so the second run
    // never meets the first run's files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        state.setStemFormat(c.format);
        state.setOutputFolder(
            QUrl::fromLocalFile(harness.path(QStringLiteral("out-") + StemFormats::rawValue(c.format))));
        ASSERT_TRUE(state.canSeparate());
        QCoro::waitFor(state.startSeparation());
        // On failure the stage's text is printed, which shows why the run did not complete.
        ASSERT_EQ(engine->stage().kind(), SeparationStage::Kind::complete)
            << engine->stage().text().toStdString();
        ASSERT_EQ(state.loadedTracks().size(), 3);
        EXPECT_EQ(state.loadedTracks()[0]->category().id, QStringLiteral("vocals"));
        EXPECT_EQ(state.loadedTracks()[2]->category().id, QStringLiteral("other"));
        EXPECT_TRUE(state.audioEngine()->isLoaded());
        // 30000 frames at 48 kHz are 27562 at the model's rate.
        const QString vocals = state.loadedTracks()[0]->fileURL().toLocalFile();
        EXPECT_TRUE(vocals.endsWith(QStringLiteral("/vocals") + c.extension)) << vocals.toStdString();
        const auto samples = WavFiles::readFloat(vocals.toStdString());
        // The file's sndfile format must match what the setting asked for: 16-bit PCM WAV or
        // 24-bit FLAC.
        EXPECT_EQ(samples.info.format, c.sndfileFormat);
        EXPECT_EQ(samples.info.samplerate, 44100);
        // 30000 × 44100 / 48000 = 27562.5, kept as 27562 frames; the player's duration is those
        // frames over 44100.
        EXPECT_EQ(samples.info.frames, 27562);
        EXPECT_DOUBLE_EQ(state.audioEngine()->totalDuration(), 27562.0 / 44100.0);
    }
    // The engine kind chosen at the start is stored in the settings file under its raw value
    // "builtin".
    EXPECT_EQ(settings.value(QStringLiteral("vela.separationEngine")).toString(), QStringLiteral("builtin"));
}

TEST(BuiltInAppFlowTest, StemsPlayedWhileSeparatedEqualThoseOfARunNotListenedTo)
{
    // How many segments run at once is chosen from their timing and moves the last bits of a
    // result; what must not move them is listening, so both runs get the same split.
    qputenv("VELA_SEGMENTS_AT_ONCE", "1");
    // The guard unsets the variable however the test ends, an early return from a failed ASSERT
    // included, so later tests get the usual timing-based choice.
    const auto restore = qScopeGuard([] { qunsetenv("VELA_SEGMENTS_AT_ONCE"); });
    EngineHarness harness;
    ASSERT_NO_FATAL_FAILURE(useBuiltInSeparator(harness));
    const QString input = harness.path(QStringLiteral("Song.wav"));
    WavFiles::write(
        input.toStdString(), 44100, 2, 120000, [](std::int64_t i, int c) { return WavFiles::music(i, c); });

    QSettings settings(harness.path(QStringLiteral("settings.ini")), QSettings::IniFormat);
    CannedDialogs dialogs;
    auto* engine = new SeparationEngine(harness.environment);
    AppState state(&settings, &dialogs, new AudioEngine(AudioOutputKind::null), engine);
    state.setEngineKind(SeparationEngineKind::builtIn);
    state.setStemFormat(StemFormat::wav24);
    state.loadInputFile(QUrl::fromLocalFile(input));
    state.setSelectedCategoryIDs({QStringLiteral("vocals"), QStringLiteral("kick")});
    QMap<QString, QByteArray> stems[2];
    // First a run without listening, then one with it; the bool indexes the array, so stems[0]
    // holds the unheard run and stems[1] the heard one.
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "listened to" : "not listened to");
        state.setPlaysWhileSeparating(listening);
        state.setOutputFolder(
            QUrl::fromLocalFile(harness.path(QString::fromLatin1(listening ? "heard" : "unheard"))));
        QCoro::waitFor(state.startSeparation());
        ASSERT_EQ(engine->stage().kind(), SeparationStage::Kind::complete)
            << engine->stage().text().toStdString();
        // After completion, playback while separating has ended and no stem is still growing,
        // while every track has its node in the audio engine.
        EXPECT_FALSE(state.isPlayingWhileSeparating());
        ASSERT_EQ(state.loadedTracks().size(), 3);
        EXPECT_TRUE(state.audioEngine()->isLoaded());
        EXPECT_FALSE(state.audioEngine()->hasGrowingStems());
        for (const StemTrackPtr& track : state.loadedTracks()) {
            EXPECT_TRUE(state.audioEngine()->hasStemNode(track->id()));
            QFile file(track->fileURL().toLocalFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // Whole files are kept as bytes, so the comparison below covers headers as well as
            // every bit of every sample.
            stems[listening].insert(track->category().id, file.readAll());
        }
    }
    // Keys are compared first, so a missing or extra stem shows apart from a difference in
    // content.
    EXPECT_EQ(stems[0].keys(), stems[1].keys());
    EXPECT_TRUE(stems[0] == stems[1]);
}

} // namespace
