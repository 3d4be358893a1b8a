// SPDX-License-Identifier: GPL-3.0-or-later
// Stems heard while the song is still being separated, through the application state.
#include "ListeningRun.h"
#include "audio/StreamedStem.h"

#include <qcorotask.h>

namespace {
using ListenWhileSeparatingTest = ListeningRun;
} // namespace

TEST_F(ListenWhileSeparatingTest, TracksComeWithTheFirstSegmentAndPlaybackWaitsForTheRest)
{
    QCoro::Task<> run = m_state->startSeparation();
    QTest::qWait(300);
    EXPECT_TRUE(m_state->loadedTracks().isEmpty());

    // The first segment of both top-level stems: the tracks, and Play works; the timeline is the
    // whole song; the exports wait.
    open("0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_state->loadedTracks().size() == 2; }, 10000));
    EXPECT_TRUE(m_state->isProcessing());
    EXPECT_TRUE(m_state->isPlayingWhileSeparating());
    EXPECT_TRUE(m_audio->isLoaded());
    EXPECT_DOUBLE_EQ(m_audio->totalDuration(), double(kSegments * kSegment) / 44100.0);
    const StemTrackPtr vocals = m_state->loadedTracks()[0];
    const StemTrackPtr other = m_state->loadedTracks()[1];
    EXPECT_EQ(vocals->category().id, QStringLiteral("vocals"));
    EXPECT_EQ(other->category().id, QStringLiteral("other"));
    QCoro::waitFor(m_state->saveMix());
    QCoro::waitFor(m_state->saveStemFile());
    m_state->exportStem(vocals);
    EXPECT_EQ(m_dialogs.saveCalls, 0);

    m_audio->play();
    EXPECT_EQ(playOn(), kSegment);
    EXPECT_TRUE(m_audio->isPlaying());
    EXPECT_TRUE(m_audio->isWaitingForSeparation());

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
    EXPECT_GE(playOn(target + 2048), target + 2048);
    EXPECT_FALSE(m_audio->isWaitingForSeparation());
    EXPECT_TRUE(m_state->isPlayingWhileSeparating());
    EXPECT_EQ(m_audio->underrunCount(), 0u);

    // The end: the drum part made from the whole drums joins; the tracks played stay (and with
    // them the user's faders); the exports are there.
    vocals->setVolume(0.5);
    open("end");
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.isReady(); }, 10000));
    EXPECT_EQ(m_separator->stage().kind(), SeparationStage::Kind::complete);
    EXPECT_FALSE(m_state->isPlayingWhileSeparating());
    ASSERT_EQ(m_state->loadedTracks().size(), 3);
    EXPECT_EQ(m_state->loadedTracks()[0], vocals);
    EXPECT_EQ(m_state->loadedTracks()[1]->category().id, QStringLiteral("kick"));
    EXPECT_EQ(m_state->loadedTracks()[2], other);
    EXPECT_EQ(vocals->volume(), 0.5);
    for (const StemTrackPtr& track : m_state->loadedTracks())
        EXPECT_TRUE(m_audio->hasStemNode(track->id())) << track->displayName().toStdString();
    EXPECT_FALSE(m_audio->hasGrowingStems());
    EXPECT_EQ(QDir(stemFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList {
            QStringLiteral("kick.wav"), QStringLiteral("other.wav"), QStringLiteral("vocals.wav")}));
    m_state->exportStem(vocals);
    EXPECT_EQ(m_dialogs.saveCalls, 1);
}

TEST_F(ListenWhileSeparatingTest, CancelKeepsNothingOfTheStemsPlayed)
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
    EXPECT_FALSE(m_audio->isLoaded());
    EXPECT_FALSE(m_audio->isPlaying());
    EXPECT_TRUE(QDir(stemFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ListenWhileSeparatingTest, WithoutListeningTheStemsComeAtTheEndAsBefore)
{
    m_state->setPlaysWhileSeparating(false);
    for (const char* gate : {"0", "1", "2", "3", "end"})
        open(gate);
    QCoro::waitFor(m_state->startSeparation());
    EXPECT_EQ(m_separator->stage().kind(), SeparationStage::Kind::complete);
    EXPECT_EQ(m_state->loadedTracks().size(), 3);
    EXPECT_FALSE(m_audio->hasGrowingStems());
}
