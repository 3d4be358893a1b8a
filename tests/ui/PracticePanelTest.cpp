// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiHarness.h"

#include "audio/AudioEngine.h"
#include "audio/PracticeControls.h"
#include "ui/components/IconToggleButton.h"
#include "ui/components/VLStepper.h"
#include "ui/mixer/OverviewView.h"
#include "ui/mixer/PracticeBarView.h"
#include "ui/mixer/RightPanelView.h"
#include "ui/mixer/StemRowView.h"
#include "ui/mixer/TransportView.h"
#include "ui/mixer/WaveformView.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh right panel over the harness state, two loaded 10-second stems and an
// active window, so key clicks reach the panel's shortcuts.
class PracticePanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The panel is built before any stems are loaded; the stem load after showing is what the
        // rows, overview and practice bar must follow.
        panel = std::make_unique<RightPanelView>(&h.state);
        panel->resize(830, 720);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        // The 10.0 here is the length that the time checks in these tests are computed from, such
        // as 2.5 s at a quarter of a row.
        h.loadStems({QStringLiteral("vocals"), QStringLiteral("drums")}, 10.0);
        // Keyboard shortcuts only fire in the active window, so the setup waits for activation
        // before any test sends keys.
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        // Both pointers are borrowed: the bar belongs to the panel's transport and the controls to
        // the audio engine.
        bar = panel->transport()->practiceBar();
        practice = h.audio->practice();
    }

    // The harness is declared before the panel, so it is built first and destroyed last, and the
    // panel never outlives the state it points at.
    UiHarness h;
    std::unique_ptr<RightPanelView> panel;
    PracticeBarView* bar = nullptr;
    PracticeControls* practice = nullptr;
};

} // namespace

TEST_F(PracticePanel, TheLoopIsReachableFromTheKeyboardAlone)
{
    // "[" takes the playhead as the loop's start and "]" as its end; setting the end turns the
    // loop on and seeks back to its start.
    h.audio->seek(2.0);
    QTest::keyClick(panel.get(), Qt::Key_BracketLeft);
    h.audio->seek(4.5);
    QTest::keyClick(panel.get(), Qt::Key_BracketRight);
    EXPECT_TRUE(practice->isLoopEnabled());
    EXPECT_DOUBLE_EQ(practice->loopStart(), 2.0);
    EXPECT_DOUBLE_EQ(practice->loopEnd(), 4.5);
    EXPECT_DOUBLE_EQ(h.audio->currentTime(), 2.0) << "back to the loop's start";
    // Loop text is minutes, seconds and tenths for each bound, joined by an en dash.
    EXPECT_EQ(bar->loopText(), QStringLiteral("0:02.0\u20130:04.5"));
    EXPECT_TRUE(bar->loopButton()->isActive());

    // "L" only toggles the loop on and off and keeps its bounds; Escape removes the loop
    // altogether and blanks its text.
    QTest::keyClick(panel.get(), Qt::Key_L);
    EXPECT_FALSE(practice->isLoopEnabled());
    EXPECT_FALSE(bar->loopButton()->isActive());
    QTest::keyClick(panel.get(), Qt::Key_L);
    EXPECT_TRUE(practice->isLoopEnabled());
    QTest::keyClick(panel.get(), Qt::Key_Escape);
    EXPECT_FALSE(practice->hasLoop());
    EXPECT_EQ(bar->loopText(), QString());

    // Space still plays and pauses.
    QTest::keyClick(panel.get(), Qt::Key_Space);
    EXPECT_TRUE(h.audio->isPlaying());
    QTest::keyClick(panel.get(), Qt::Key_Space);
    EXPECT_FALSE(h.audio->isPlaying());
}

TEST_F(PracticePanel, SpeedAndPitchControlsDriveTheEngineAndFollowIt)
{
    VLStepper* speed = bar->speedControl();
    VLStepper* pitch = bar->transposeControl();
    speed->setFocus();
    // Four Left presses take 100% to 80%, so each step is 5 points: 100 − 4 × 5 = 80.
    QTest::keyClick(speed, Qt::Key_Left);
    QTest::keyClick(speed, Qt::Key_Left);
    QTest::keyClick(speed, Qt::Key_Left);
    QTest::keyClick(speed, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(practice->tempo(), 0.8);
    EXPECT_EQ(speed->valueText(), QStringLiteral("80%"));
    // Up presses are sent straight to the pitch stepper; each adds one semitone, 0 to +2.
    QTest::keyClick(pitch, Qt::Key_Up);
    QTest::keyClick(pitch, Qt::Key_Up);
    EXPECT_EQ(practice->semitones(), 2);
    EXPECT_EQ(pitch->valueText(), QStringLiteral("+2"));
    // A change made on the engine side is mirrored by the stepper, with a negative value shown by
    // a true minus sign, not a hyphen.
    practice->setSemitones(-3);
    EXPECT_EQ(pitch->valueText(), QStringLiteral("\u22123"));

    // Double-click back to the default: playback is untouched again.
    QTest::mouseDClick(speed, Qt::LeftButton, {}, QPoint(speed->width() - 46, speed->height() / 2));
    EXPECT_DOUBLE_EQ(practice->tempo(), 1.0);

    // With nothing loaded the practice controls are disabled.
    h.audio->unloadAll();
    EXPECT_FALSE(speed->isEnabled());
    EXPECT_FALSE(bar->loopButton()->isEnabled());
}

TEST_F(PracticePanel, RowsAndTheOverviewShowTheWaveformsAndSeekAndLoopByPointer)
{
    StemRowView* row = panel->rows()[0];
    WaveformView* wave = row->waveform();
    ASSERT_FALSE(wave->columns().empty());
    // The middle column of the first row's waveform is non-zero, so real stem data reached the
    // row.
    EXPECT_GT(wave->columns()[wave->columns().size() / 2].max, 0.0f);

    // A click at a quarter of the row on a 10-second song seeks to 2.5 s; the tolerance allows one
    // pixel's worth of time, 10 / width, plus 0.01.
    QTest::mouseClick(wave, Qt::LeftButton, {}, QPoint(wave->width() / 4, wave->height() / 2));
    EXPECT_NEAR(h.audio->currentTime(), 2.5, 10.0 / wave->width() + 0.01);
    EXPECT_NEAR(wave->playedFraction(), 0.25, 0.01);

    OverviewView* overview = panel->transport()->overview();
    ASSERT_FALSE(overview->columns().empty());
    // The overview draws inside 7-pixel insets on each side, so its track is width − 14 wide; 1/10
    // and 3/10 of it map to 1.0 s and 3.0 s of the 10-second song.
    const int left = 7 + (overview->width() - 14) / 10;
    const int right = 7 + (overview->width() - 14) * 3 / 10;
    QTest::mousePress(overview, Qt::LeftButton, {}, QPoint(left, 10));
    QTest::mouseMove(overview, QPoint(right, 10));
    QTest::mouseRelease(overview, Qt::LeftButton, {}, QPoint(right, 10));
    EXPECT_TRUE(practice->isLoopEnabled());
    EXPECT_NEAR(practice->loopStart(), 1.0, 0.05);
    EXPECT_NEAR(practice->loopEnd(), 3.0, 0.05);
    // The playhead was left at 2.5 s by the earlier click, inside 1–3 s, and the test expects the
    // new loop to leave it there.
    EXPECT_NEAR(h.audio->currentTime(), 2.5, 0.05) << "already inside the new loop";
}
