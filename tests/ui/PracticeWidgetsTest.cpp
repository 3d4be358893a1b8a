// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"

#include "audio/PeakEnvelope.h"
#include "ui/components/DarkTheme.h"
#include "ui/components/VLStepper.h"
#include "ui/mixer/OverviewView.h"
#include "ui/mixer/WaveformView.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The dark theme is applied to the application before each test so rendered colours come from its
// palette.
class PracticeWidgets : public ::testing::Test
{
protected:
    void SetUp() override { DarkTheme::apply(*qApp); }
};

// A stem of `frames` frames, silent except for a square burst of `level` at [from, to).
PeakEnvelopePtr burst(std::int64_t frames, std::int64_t from, std::int64_t to, float level = 0.9f)
{
    // Samples alternate between +level and −level inside the burst, so every column it covers
    // peaks at level.
    std::vector<float> samples(std::size_t(frames), 0.0f);
    for (std::int64_t i = from; i < to; ++i)
        samples[std::size_t(i)] = (i % 2) ? level : -level;
    PeakEnvelopeBuilder builder;
    const float* plane = samples.data();
    // One plane is pushed, so the stem is mono with `frames` frames.
    builder.push(&plane, 1, frames);
    // The tests treat 40000.0 as frames per second: 400000 frames are a 10-second stem.
    return builder.finish(40000.0);
}

} // namespace

TEST_F(PracticeWidgets, AWaveformKeepsItsBurstInPlaceAcrossResizesAndSeeksOnRelease)
{
    WaveformView view(Qt::red);
    view.resize(400, view.sizeHint().height());
    view.show();
    // The stem is half the song: its burst at 3/4 of the stem sits at 3/8 of the row.
    view.setEnvelope(burst(400000, 300000, 302000), 20.0);
    // One column per pixel of width; the stem ends at column 199, so column 399 lies beyond it and
    // is empty.
    ASSERT_EQ(view.columns().size(), 400u);
    EXPECT_NEAR(view.columns()[150].max, 0.9f, 0.01f);
    // The 2000-frame burst lasts 0.05 s, under one 400-column width of 0.05 s each, so columns ten
    // away stay silent.
    EXPECT_EQ(view.columns()[140].max, 0.0f);
    EXPECT_EQ(view.columns()[160].max, 0.0f);
    EXPECT_EQ(view.columns()[399].max, 0.0f);
    // A resize recomputes the columns from the envelope, keeping the burst at the same fraction of
    // the row.
    view.resize(1000, view.height());
    ASSERT_EQ(view.columns().size(), 1000u);
    EXPECT_NEAR(view.columns()[375].max, 0.9f, 0.01f);
    EXPECT_EQ(view.columns()[350].max, 0.0f);
    EXPECT_EQ(view.columns()[400].max, 0.0f);

    // The burst's column is drawn, in the row's colour, brighter once played.
    view.setPlayedFraction(0.0);
    const QImage unplayed = UiTest::render(view);
    view.setPlayedFraction(1.0);
    const QImage played = UiTest::render(view);
    // Six pixels above the centre, at the burst's column, falls inside the burst's drawn bar.
    const QColor before = unplayed.pixelColor(375, view.height() / 2 - 6);
    const QColor after = played.pixelColor(375, view.height() / 2 - 6);
    EXPECT_TRUE(UiTest::near(after, Qt::red));
    EXPECT_FALSE(UiTest::near(before, Qt::red, 60)) << "the part not yet played is fainter";
    // Column 700 lies past the stem's end: silence draws no bar near the top, only the centre line
    // checked next.
    EXPECT_FALSE(UiTest::near(played.pixelColor(700, 4), Qt::red, 60)) << "silence draws only a centre line";
    EXPECT_TRUE(UiTest::near(played.pixelColor(700, view.height() / 2), Qt::red));

    // The press, drag and release produce exactly one seek, emitted only once the button comes up.
    QSignalSpy seeks(&view, &WaveformView::seekRequested);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(&view, QPoint(250, 10));
    EXPECT_EQ(seeks.count(), 0) << "no seek while dragging";
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(250, 10));
    ASSERT_EQ(seeks.count(), 1);
    EXPECT_NEAR(seeks.at(0).at(0).toDouble(), 0.25, 0.002);
}

TEST_F(PracticeWidgets, DraggingAcrossTheOverviewSelectsALoopAndAClickSeeks)
{
    OverviewView view;
    view.resize(414, view.sizeHint().height()); // 400 wide between its 7-pixel insets
    view.show();
    // Three 2.5-second stems (100000 frames) with gains 0.5, 1.0 and 0.0, against a 2.5-second
    // song.
    view.setStems({{burst(100000, 10000, 11000), 0.5f}, {burst(100000, 90000, 91000), 1.0f},
                      {burst(100000, 50000, 51000), 0.0f}},
        2.5);
    const auto& columns = view.columns();
    ASSERT_EQ(columns.size(), 400u);
    // The first burst starts at 0.1 of the song, near column 40; its 0.9 peak times gain 0.5 gives
    // 0.45, while the second burst at 0.9 keeps its 0.9 at gain 1.0.
    EXPECT_NEAR(columns[41].max, 0.45f, 0.01f) << "scaled by its gain";
    EXPECT_NEAR(columns[361].max, 0.9f, 0.01f);
    // The third burst sits at column 200, but its zero gain leaves it out of the mix.
    EXPECT_EQ(columns[201].max, 0.0f) << "a silent stem is not in the mix";

    QSignalSpy loops(&view, &OverviewView::loopSelected);
    QSignalSpy seeks(&view, &OverviewView::seekRequested);
    // Right to left: the selection is still start < end.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(307, 10));
    QTest::mouseMove(&view, QPoint(200, 10));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(107, 10));
    ASSERT_EQ(loops.count(), 1);
    EXPECT_NEAR(loops.at(0).at(0).toDouble(), 0.25, 0.003);
    EXPECT_NEAR(loops.at(0).at(1).toDouble(), 0.75, 0.003);
    EXPECT_EQ(seeks.count(), 0);

    // A click, or a wobble under the threshold, seeks instead.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(207, 10));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(209, 10));
    ASSERT_EQ(seeks.count(), 1);
    EXPECT_NEAR(seeks.at(0).at(0).toDouble(), 0.505, 0.003);
    EXPECT_EQ(loops.count(), 1);
}

TEST_F(PracticeWidgets, AStepperStepsClampsAndResets)
{
    // Range 50–150 in steps of 5 with 100 as the default, which reset restores, and the lambda
    // that formats the shown value.
    VLStepper speed(QStringLiteral("Speed"), 50, 150, 5, 100, [](int v) { return QString::number(v) + '%'; });
    speed.resize(speed.sizeHint());
    QSignalSpy edits(&speed, &VLStepper::valueEdited);
    EXPECT_EQ(speed.valueText(), QStringLiteral("100%"));

    // Left and Down each step down: 100 → 95 → 90.
    QTest::keyClick(&speed, Qt::Key_Left);
    QTest::keyClick(&speed, Qt::Key_Down);
    EXPECT_EQ(speed.value(), 90);
    // Thirty steps up would reach 240, so the value stops at the top of the range.
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(&speed, Qt::Key_Right);
    EXPECT_EQ(speed.value(), 150) << "clamped at the top";
    // The "−" end of the pill steps down; the "+" end at the top does nothing.
    QTest::mouseClick(&speed, Qt::LeftButton, {}, QPoint(speed.width() - 85, 12));
    EXPECT_EQ(speed.value(), 145);
    const int editsSoFar = int(edits.count());
    // The first plus click moves 145 → 150 and emits one edit; the second finds the value at the
    // top and emits nothing.
    QTest::mouseClick(&speed, Qt::LeftButton, {}, QPoint(speed.width() - 5, 12));
    QTest::mouseClick(&speed, Qt::LeftButton, {}, QPoint(speed.width() - 5, 12));
    EXPECT_EQ(speed.value(), 150);
    EXPECT_EQ(edits.count(), editsSoFar + 1) << "no edit when nothing changes";

    // A double-click on the value resets to the default and reports it as an edit.
    QTest::mouseDClick(&speed, Qt::LeftButton, {}, QPoint(speed.width() - 46, 12));
    EXPECT_EQ(speed.value(), 100);
    EXPECT_EQ(edits.last().at(0).toInt(), 100);

    // Values from outside snap to the steps and the range, without an edit.
    speed.setValue(83);
    EXPECT_EQ(speed.value(), 85);
    speed.setValue(10);
    EXPECT_EQ(speed.value(), 50);
    // Backspace resets to the default, 100.
    QTest::keyClick(&speed, Qt::Key_Backspace);
    EXPECT_EQ(speed.value(), 100);
}

TEST_F(PracticeWidgets, QuickClicksOnAStepperSideAllStepOnlyTheValueResets)
{
    VLStepper speed(QStringLiteral("Speed"), 50, 150, 5, 100, [](int v) { return QString::number(v) + '%'; });
    speed.resize(speed.sizeHint());
    const QPoint minus(speed.width() - 85, 12);
    const QPoint plus(speed.width() - 8, 12);
    // Two clicks within the double-click interval reach the widget as press, release,
    // double-click, release: four quick clicks are two such pairs.
    const auto quickPair = [&](QPoint at) {
        QTest::mousePress(&speed, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&speed, Qt::LeftButton, {}, at);
        QTest::mouseDClick(&speed, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&speed, Qt::LeftButton, {}, at);
    };
    quickPair(minus);
    quickPair(minus);
    EXPECT_EQ(speed.value(), 80);
    quickPair(plus);
    EXPECT_EQ(speed.value(), 90);
    QTest::mouseDClick(&speed, Qt::LeftButton, {}, QPoint(speed.width() - 46, 12));
    // Only a double-click on the value itself resets.
    EXPECT_EQ(speed.value(), 100) << "a double-click on the value resets it";
}

TEST_F(PracticeWidgets, AQuietStemIsDrawnToItsOwnPeakAndSaysByHowMuch)
{
    WaveformView view(Qt::red);
    view.resize(400, view.sizeHint().height());
    // Stem length equals song length here (400000 / 40000.0 = 10 s), so the burst at frame 200000
    // falls on column 200.
    view.setEnvelope(burst(400000, 200000, 204000, 0.1f), 400000 / 40000.0);
    // A stem peaking at 0.1 is scaled up tenfold to fill the row, and a gain of 10 reads as "+20
    // dB" (20 × log10 10).
    EXPECT_NEAR(view.columns()[200].max, 1.0f, 0.01f);
    EXPECT_EQ(view.scaleText(), QStringLiteral("+20 dB"));
    // A loud stem is drawn as it is.
    view.setEnvelope(burst(400000, 200000, 204000, 0.9f), 400000 / 40000.0);
    // At 0.9 the stem is drawn unscaled and shows no scale text.
    EXPECT_NEAR(view.columns()[200].max, 0.9f, 0.01f);
    EXPECT_TRUE(view.scaleText().isEmpty());
}
