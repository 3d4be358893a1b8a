// SPDX-License-Identifier: GPL-3.0-or-later
// The mixer while the song is still being separated: a fake separator that writes its stems
// segment by segment, each segment only when the test opens its gate.
#include "../audio/AudioTestSupport.h"
#include "CannedDialogs.h"
#include "app/AppState.h"
#include "audio/AudioEngine.h"
#include "audio/StreamedStem.h"
#include "model/LocalizedText.h"
#include "separation/SeparationEngine.h"
#include "ui/components/SymbolButton.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/mixer/BottomBarView.h"
#include "ui/mixer/RightPanelView.h"
#include "ui/mixer/StatusHeaderView.h"
#include "ui/mixer/StemRowView.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qcorotask.h>

using namespace AudioTestSupport;

namespace {

constexpr std::int64_t kSegment = 16384; // two of the player's chunks
constexpr std::int64_t kSegments = 4;

class MixerWhileSeparatingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir root(m_dir.path());
        for (const char* folder : {"tmp", "home", "gate", "out"})
            root.mkpath(QString::fromLatin1(folder));
        EngineEnvironment env;
        env.temporaryDirectory = path("tmp");
        env.venvDirectory = path("venv");
        env.homeDirectory = path("home");
        env.userName = QStringLiteral("tester");
        env.modelsDirectory = path("models");
        env.cancelGracePeriod = std::chrono::milliseconds(2000);
        env.separatorProgram = QStringLiteral(VELA_TEST_DATA "/app/fake-separate-streaming");
        qputenv("FAKE_GATE", path("gate").toUtf8());
        qputenv("FAKE_SEGMENTS", QByteArray::number(kSegments));
        qputenv("FAKE_SEGMENT_FRAMES", QByteArray::number(kSegment));

        m_settings = std::make_unique<QSettings>(path("settings.ini"), QSettings::IniFormat);
        m_audio = new AudioEngine(std::make_unique<ManualOutput>());
        m_separator = new SeparationEngine(env);
        m_state = std::make_unique<AppState>(m_settings.get(), &m_dialogs, m_audio, m_separator);
        m_audio->setParent(m_state.get());
        m_separator->setParent(m_state.get());
        m_state->setLanguage(Language::english);
        m_state->setEngineKind(SeparationEngineKind::builtIn);
        m_state->setPlaysWhileSeparating(true);
        const QUrl input = writeWav(path("Song.wav"), 44100, 2, 100, [](long long, int) { return 0.0f; });
        m_state->loadInputFile(input);
        m_state->setOutputFolder(QUrl::fromLocalFile(path("out")));
        m_state->setSelectedCategoryIDs({QStringLiteral("vocals"), QStringLiteral("kick")});
        m_panel = std::make_unique<RightPanelView>(m_state.get());
    }
    void TearDown() override
    {
        qunsetenv("FAKE_GATE");
        qunsetenv("FAKE_SEGMENTS");
        qunsetenv("FAKE_SEGMENT_FRAMES");
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString stemFolder() const { return path("out/VELA Divud — Song"); }
    void open(const char* gate)
    {
        QFile file(path("gate") + QLatin1Char('/') + QString::fromLatin1(gate));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Renders as a device would, while the event loop takes the separator's news, until the
    // mixer holds still at one frame (waiting) or reaches `until`.
    std::int64_t playOn(std::int64_t until = -1)
    {
        std::int64_t held = -1;
        int still = 0;
        QTest::qWaitFor(
            [&] {
                m_audio->waitUntilBuffered(200);
                const std::int64_t before = m_audio->mixer().position();
                render(m_audio->mixer(), 2, 1024, 256);
                m_audio->updatePosition();
                const std::int64_t after = m_audio->mixer().position();
                still = after == before ? still + 1 : 0;
                held = after;
                return (until >= 0 && after >= until) || (until < 0 && still >= 20);
            },
            10000);
        return held;
    }
    bool exportsEnabled() const
    {
        return m_panel->bottomBar()->exportButton()->isEnabled()
            || m_panel->bottomBar()->exportStemFileButton()->isEnabled();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    CannedDialogs m_dialogs;
    AudioEngine* m_audio = nullptr;
    SeparationEngine* m_separator = nullptr;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<RightPanelView> m_panel;
};

} // namespace

TEST_F(MixerWhileSeparatingTest, RowsAppearAfterTheFirstSegmentAndPlaybackWaitsForTheRest)
{
    QCoro::Task<> run = m_state->startSeparation();
    QTest::qWait(300);
    EXPECT_TRUE(m_state->loadedTracks().isEmpty());

    // The first segment of both top-level stems: the rows, and Play works; the timeline is the
    // whole song, the exports wait.
    open("0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_panel->rows().size() == 2; }, 10000));
    EXPECT_TRUE(m_state->isProcessing());
    EXPECT_TRUE(m_state->isPlayingWhileSeparating());
    EXPECT_TRUE(m_audio->isLoaded());
    EXPECT_DOUBLE_EQ(m_audio->totalDuration(), double(kSegments * kSegment) / 44100.0);
    EXPECT_FALSE(exportsEnabled());
    EXPECT_EQ(m_panel->bottomBar()->exportButton()->toolTip(),
        text(TextId::exportAfterSeparationText, Language::english));
    EXPECT_FALSE(m_panel->rows()[0]->exportButton()->isEnabled());
    const StemTrackPtr vocals = m_state->loadedTracks()[0];
    const StemTrackPtr other = m_state->loadedTracks()[1];
    EXPECT_EQ(vocals->category().id, QStringLiteral("vocals"));
    EXPECT_EQ(other->category().id, QStringLiteral("other"));

    m_audio->play();
    EXPECT_EQ(playOn(), kSegment);
    EXPECT_TRUE(m_audio->isPlaying());
    EXPECT_TRUE(m_audio->isWaitingForSeparation());
    EXPECT_EQ(m_panel->statusHeader()->subtitle(), QStringLiteral("Waiting for separation\u2026"));

    // It goes on by itself once the next segment is there, and holds again at its end.
    open("1");
    EXPECT_EQ(playOn(), 2 * kSegment);
    EXPECT_TRUE(m_audio->isWaitingForSeparation());

    // A seek past what is separated waits there, and plays from there once it is.
    const double seconds = double(3 * kSegment + 100) / 44100.0;
    const auto target = std::int64_t(seconds * 44100.0);
    m_audio->seek(seconds);
    EXPECT_EQ(playOn(), target);
    EXPECT_TRUE(m_audio->isWaitingForSeparation());
    open("2");
    open("3");
    EXPECT_GT(playOn(target + 2048), target);
    EXPECT_FALSE(m_audio->isWaitingForSeparation());
    EXPECT_FALSE(exportsEnabled());
    EXPECT_TRUE(m_panel->statusHeader()->subtitle() != QStringLiteral("Waiting for separation\u2026"));

    // The end: the drum part made from the whole drums joins, the rows played keep their tracks,
    // and the exports are there.
    open("end");
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.isReady(); }, 10000));
    EXPECT_EQ(m_separator->stage().kind(), SeparationStage::Kind::complete);
    EXPECT_FALSE(m_state->isPlayingWhileSeparating());
    ASSERT_EQ(m_state->loadedTracks().size(), 3);
    EXPECT_EQ(m_state->loadedTracks()[0], vocals);
    EXPECT_EQ(m_state->loadedTracks()[1]->category().id, QStringLiteral("kick"));
    EXPECT_EQ(m_state->loadedTracks()[2], other);
    EXPECT_TRUE(m_audio->hasStemNode(m_state->loadedTracks()[1]->id()));
    EXPECT_FALSE(m_audio->hasGrowingStems());
    EXPECT_TRUE(exportsEnabled());
    ASSERT_EQ(m_panel->rows().size(), 3);
    EXPECT_TRUE(m_panel->rows()[0]->exportButton()->isEnabled());
    EXPECT_EQ(QDir(stemFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList {QStringLiteral("kick.wav"), QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));
}

TEST_F(MixerWhileSeparatingTest, CancelKeepsNothingOfTheStemsPlayed)
{
    QCoro::Task<> run = m_state->startSeparation();
    open("0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_state->isPlayingWhileSeparating(); }, 10000));
    m_audio->play();
    playOn();
    m_separator->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.isReady(); }, 10000));
    EXPECT_EQ(m_separator->stage().kind(), SeparationStage::Kind::cancelled);
    EXPECT_FALSE(m_state->isPlayingWhileSeparating());
    EXPECT_TRUE(m_state->loadedTracks().isEmpty());
    EXPECT_TRUE(m_panel->rows().isEmpty());
    EXPECT_FALSE(m_audio->isLoaded());
    EXPECT_FALSE(m_audio->isPlaying());
    EXPECT_TRUE(QDir(stemFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
