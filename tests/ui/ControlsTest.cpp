// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"

#include "ui/components/ClampedLabel.h"
#include "ui/components/DarkTheme.h"
#include "ui/components/Fonts.h"
#include "ui/components/IconToggleButton.h"
#include "ui/components/OutlinedBox.h"
#include "ui/components/Palette.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SectionLabel.h"
#include "ui/components/SliderKnob.h"
#include "ui/components/VLProgressBar.h"
#include "ui/components/VLSlider.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each test starts with the dark theme applied to the whole application, so the Palette colours
// the tests compare against are the ones the widgets paint with.
class Controls : public ::testing::Test
{
protected:
    void SetUp() override { DarkTheme::apply(*qApp); }
};

/// Columns whose pixels differ from `fill` somewhere in the middle band: where the label is.
std::pair<int, int> inkColumns(const QImage& image, const QColor& fill)
{
    // A pair of -1 means no column differs from the fill, so callers check that first is not
    // negative before using the pair.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        // Only the middle half of the rows is scanned. For a 40-pixel-high image that is rows 10
        // to 29, so the rounded top and bottom edges of a background never count as ink.
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
            // The tolerance of 40 lets antialiased shading of the fill still count as background.
            if (!UiTest::near(image.pixelColor(x, y), fill, 40)) {
                if (first < 0)
                    first = x;
                last = x;
                // One differing pixel is enough to mark the column, so the scan of that column
                // stops there.
                break;
            }
        }
    }
    // Both ends are inclusive column indices, so their mean is the horizontal centre of the label.
    return {first, last};
}

} // namespace

TEST_F(Controls, SectionLabelShowsTheTitleUpperCased)
{
    SectionLabel label(QStringLiteral("Output Folder"));
    // The capitals come from the title itself, and the next title checks that accented letters are
    // upper-cased too (é to É).
    EXPECT_EQ(label.shownText(), QStringLiteral("OUTPUT FOLDER"));
    label.setTitle(QStringLiteral("Qué extraer"));
    EXPECT_EQ(label.shownText(), QStringLiteral("QUÉ EXTRAER"));
    // A positive width hint is what makes a layout reserve room for the label at all.
    EXPECT_GT(label.sizeHint().width(), 0);
}

TEST_F(Controls, SectionLabelHasRoomForAccentedCapitals)
{
    // At its own height the label shows as much ink as with room to spare: no accent is cut.
    const auto ink = [](SectionLabel& label, int extra) {
        // The label is rendered once at its own height and once 20 pixels taller. If the hint
        // height clipped an accent above a capital, the first rendering would hold fewer
        // non-transparent pixels than the second.
        label.resize(label.sizeHint() + QSize(0, extra));
        const QImage image = UiTest::renderOwnPaint(label);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        return count;
    };
    // The titles cover a lowercase accent, an accented capital and no accent at all.
    for (const char* title : {"Qué extraer", "Élan", "Ausgabeordner"}) {
        SectionLabel label(QString::fromUtf8(title));
        EXPECT_EQ(ink(label, 0), ink(label, 20)) << title;
    }
    // The hint height is the same whether or not the title has accents, so switching language does
    // not shift the layout.
    EXPECT_EQ(SectionLabel(QStringLiteral("Qué extraer")).sizeHint().height(),
        SectionLabel(QStringLiteral("What to extract")).sizeHint().height())
        << "the panel does not move when the language changes";
}

TEST_F(Controls, ClampedLabelCutsASingleLineWithAnEllipsisToItsWidth)
{
    // File names with and without spaces: one wraps at a word, the other anywhere.
    const QString names[] = {
        QStringLiteral("A rather long song title (final mix).wav"),
        QStringLiteral("a_rather_long_song_title_final_mix.wav"),
    };
    // The same font is given to the label and used below to measure the cut text, so the width
    // check compares like with like.
    const QFont font = Fonts::system(12);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ClampedLabel label(name, font, Palette::textPrimary());
        EXPECT_EQ(label.accessibleName(), name);
        label.resize(label.sizeHint());
        label.show();
        // At its hint width the whole name fits on one unbroken line.
        EXPECT_EQ(label.shownLines(), QStringList {name});

        // Halving the width while keeping one line's height forces a cut instead of a second line.
        label.resize(label.sizeHint().width() / 2, label.sizeHint().height());
        ASSERT_EQ(label.shownLines().size(), 1);
        const QString shown = label.shownLines().first();
        // U+2026 is the single-character ellipsis, so the cut shows as one character and not three
        // dots.
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_GT(shown.size(), 1);
        // Dropping the ellipsis must leave a prefix of the name, so the cut is always at the end
        // and never in the middle.
        EXPECT_TRUE(name.startsWith(shown.chopped(1)));
        // The cut text, ellipsis included, must fit inside the label's width.
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(shown), label.width());

        // Widening the label again brings back the full name, so the cut is worked out from the
        // original text each time.
        label.resize(label.sizeHint());
        EXPECT_EQ(label.shownLines(), QStringList {name});
    }
}

TEST_F(Controls, OutlinedBoxStrokesItsOutlineWhollyInsideTheBox)
{
    // The canvas starts black, so any pixel the box does not paint stays black.
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The box fills the whole 40 by 20 image, with a corner radius of 6, a blue fill and a red
        // pen 2 pixels wide.
        OutlinedBox::paint(p, QRectF(0, 0, 40, 20), 6.0, QColor(Qt::blue), QPen(Qt::red, 2.0));
    }
    // Both outline pixels at each straight edge are the pen's; the inside is the fill.
    for (const QPoint edge : {QPoint(0, 10), QPoint(1, 10), QPoint(39, 10), QPoint(20, 0), QPoint(20, 19)})
        EXPECT_TRUE(UiTest::near(image.pixelColor(edge), Qt::red)) << edge.x() << "," << edge.y();
    // Column 2 is the first column past the 2-pixel outline, so it already shows the fill.
    EXPECT_TRUE(UiTest::near(image.pixelColor(2, 10), Qt::blue));
    EXPECT_TRUE(UiTest::near(image.pixelColor(20, 10), Qt::blue));
    // The corners are rounded: the box's own corner pixel stays unpainted.
    EXPECT_TRUE(UiTest::near(image.pixelColor(0, 0), Qt::black));
}

TEST_F(Controls, PrimaryButtonActsOnlyWhileEnabled)
{
    PrimaryButton button(QStringLiteral("Separate & Export"));
    // A fixed width of 278 gives the click and the later pixel probe a known geometry.
    button.resize(278, button.sizeHint().height());
    button.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);

    // QTest clicks at the widget's centre by default, which lands on the label and still counts.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);

    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    // Neither a mouse click nor Space gets through while the button is disabled.
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);

    // Disabled: grey label on the raised colour.
    const QImage image = UiTest::render(button);
    // Column 20 at mid-height lies left of the centred title, so it shows the background, which is
    // the raised colour when the button is disabled.
    EXPECT_TRUE(UiTest::near(image.pixelColor(20, image.height() / 2), Palette::raised()));
}

TEST_F(Controls, PrimaryButtonWithoutIconCentresItsTitle)
{
    PrimaryButton button(QStringLiteral("Separate & Export"));
    button.setColor(Palette::accent());
    // With a width of 300, a centred label has its middle column at 150.
    button.resize(300, button.sizeHint().height());
    const QImage plain = UiTest::render(button);
    const auto [first, last] = inkColumns(plain, Palette::accent());
    ASSERT_GE(first, 0);
    // The midpoint of the first and last ink columns must lie within 2 pixels of 150.
    EXPECT_NEAR((first + last) / 2.0, 150.0, 2.0);

    // With a symbol the whole label (symbol, gap, title) is centred and starts further left.
    button.setIconName(QStringLiteral("waveform.path.ecg"));
    const auto [iconFirst, iconLast] = inkColumns(UiTest::render(button), Palette::accent());
    // The symbol and gap add more than 8 columns, and since the whole group stays centred, the ink
    // must start at least that much further left.
    EXPECT_LT(iconFirst, first - 8);
    EXPECT_NEAR((iconFirst + iconLast) / 2.0, 150.0, 2.0);
}

TEST_F(Controls, IconToggleButtonFlipsItsBindingAndBack)
{
    bool muted = false;
    IconToggleButton toggle(QStringLiteral("M"), Palette::orange());
    // The clicked signal carries the new checked state, and the lambda copies it into the bound
    // flag.
    QObject::connect(&toggle, &QAbstractButton::clicked, [&muted](bool active) { muted = active; });
    toggle.show();
    // The toggle has a fixed 30 by 20 size, even though it was never resized.
    EXPECT_EQ(toggle.size(), QSize(30, 20));

    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(muted);
    const QImage active = UiTest::render(toggle);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(muted);

    // Active, the box is tinted with the active colour; inactive it is raised grey.
    EXPECT_TRUE(UiTest::near(
        active.pixelColor(3, 10), UiTest::blend(Palette::orange(), 0.18, Palette::background())));
    EXPECT_TRUE(UiTest::near(UiTest::render(toggle).pixelColor(3, 10), Palette::raised()));

    // Mirroring the model back does not write it again.
    QSignalSpy clicked(&toggle, &QAbstractButton::clicked);
    // Setting the state from code must not emit clicked, or mirroring a model value back into the
    // control would write the model again.
    toggle.setActive(true);
    EXPECT_TRUE(toggle.isActive());
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(Controls, SliderFollowsPressAndDragClampedToTheRange)
{
    VLSlider slider;
    // The extra kKnobOverhang pixels leave a 200-pixel track, so an x position maps to the
    // fraction x / 200.
    slider.resize(200 + VLSlider::kKnobOverhang, 20);
    ASSERT_EQ(slider.trackWidth(), 200);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy edited(&slider, &VLSlider::valueEdited);

    // A press at x = 50 gives 50 / 200 = 0.25 and starts a drag.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_DOUBLE_EQ(slider.value(), 0.25);
    EXPECT_TRUE(slider.isDragging());
    // A move to the left of the track clamps to 0, and the move to x = 260, past the track's end,
    // clamps to 1.
    QTest::mouseMove(&slider, QPoint(-30, 10));
    EXPECT_DOUBLE_EQ(slider.value(), 0.0);
    QTest::mouseMove(&slider, QPoint(260, 10));
    EXPECT_DOUBLE_EQ(slider.value(), 1.0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(260, 10));
    EXPECT_FALSE(slider.isDragging());
    // The press and the two moves emit one edit each. The release at the same point adds none.
    EXPECT_EQ(edited.count(), 3);

    // Another range maps the same fractions.
    slider.setRange(-1.0, 3.0);
    // x = 150 is the fraction 0.75, which in the range -1 to 3 gives -1 + 0.75 × 4 = 2.0.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_DOUBLE_EQ(slider.value(), 2.0);
}

TEST_F(Controls, SliderStepsWithTheKeyboard)
{
    VLSlider slider;
    // No overhang is added here, because keyboard steps do not depend on the width.
    slider.resize(200, 20);
    slider.setValue(0.5);
    slider.show();
    QSignalSpy edited(&slider, &VLSlider::valueEdited);

    QTest::keyClick(&slider, Qt::Key_Right);
    // The near comparisons allow for rounding as decimal steps add up.
    EXPECT_NEAR(slider.value(), 0.55, 1e-12) << "an arrow moves 5 %";
    QTest::keyClick(&slider, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_NEAR(slider.value(), 0.54, 1e-12) << "Shift makes it fine";
    // Shift+Left took 0.55 down to 0.54, and Page Down now takes 0.54 down by 0.2 to 0.34.
    QTest::keyClick(&slider, Qt::Key_PageDown);
    EXPECT_NEAR(slider.value(), 0.34, 1e-12);
    QTest::keyClick(&slider, Qt::Key_End);
    EXPECT_DOUBLE_EQ(slider.value(), 1.0);
    // Up at the maximum stays clamped at 1.0.
    QTest::keyClick(&slider, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(slider.value(), 1.0);
    QTest::keyClick(&slider, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(slider.value(), 0.0);
    // Right, Shift+Left, Page Down, End and Home make five edits. Up at the maximum changed
    // nothing and is not counted.
    EXPECT_EQ(edited.count(), 5);
}

TEST_F(Controls, SliderDrawsKnobAtTheEndOfTheFill)
{
    VLSlider slider;
    slider.setFillColor(Palette::accentTeal());
    slider.resize(200 + VLSlider::kKnobOverhang, 20);
    const QColor white = Palette::textPrimary();

    slider.setValue(0.0);
    QImage image = UiTest::render(slider);
    // At 0 the knob sits on the track's start, so x = 6 is covered by the white knob.
    EXPECT_TRUE(UiTest::near(image.pixelColor(6, 10), white)) << "knob at the leading edge";
    EXPECT_TRUE(UiTest::near(image.pixelColor(100, 10), Palette::raised())) << "no fill";

    slider.setValue(1.0);
    image = UiTest::render(slider);
    // At 1 the knob is centred on the track's end at x = 200, and x = 204 lies in the overhang,
    // which is there so the knob is not clipped.
    EXPECT_TRUE(UiTest::near(image.pixelColor(195, 10), white)) << "knob centred on the track's end";
    EXPECT_TRUE(UiTest::near(image.pixelColor(204, 10), white)) << "and not cut off";
    // The fill is expected to be the teal blended at 0.85 over the raised track colour.
    EXPECT_TRUE(UiTest::near(
        image.pixelColor(100, 10), UiTest::blend(Palette::accentTeal(), 0.85, Palette::raised())));
}

TEST_F(Controls, SliderKnobIsWhiteOnAShadowBelowItAndRingedOnlyWhenAsked)
{
    // A mid grey ground lets the test see both the darker shadow and the colour of the ring.
    const QColor ground(128, 128, 128);
    const auto knob = [&ground](const QColor& ring) {
        QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(ground);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        SliderKnob::paint(p, QPointF(15, 15), 12.0, 0.35, ring);
        return image;
    };
    const QImage plain = knob({});
    EXPECT_TRUE(UiTest::near(plain.pixelColor(15, 15), Palette::textPrimary()));
    // The shadow sits one point lower: beneath the knob the ground darkens, above it does not.
    EXPECT_TRUE(UiTest::near(plain.pixelColor(15, 7), ground));
    // Pixels (15, 7) and (15, 22) are equally far above and below the centre, so only a shadow
    // shifted downward darkens the lower one.
    EXPECT_LT(plain.pixelColor(15, 22).lightness(), ground.lightness() - 10);
    // The ring runs along the knob's rim, so the disc's middle is unchanged.
    const QImage ringed = knob(Qt::red);
    EXPECT_TRUE(UiTest::near(ringed.pixelColor(15, 15), Palette::textPrimary()));
    // (9, 15) lies six pixels left of the centre on the knob's rim, which is where the ring shows.
    EXPECT_TRUE(UiTest::near(ringed.pixelColor(9, 15), Qt::red, 60)) << "rim";
    // The same pixel without a ring is not red, so the red comes from the ring alone.
    EXPECT_FALSE(UiTest::near(plain.pixelColor(9, 15), Qt::red, 60));
}

TEST_F(Controls, ProgressBarClampsItsFill)
{
    VLProgressBar bar;
    bar.setColor(Palette::accent());
    bar.resize(200, 4);

    // A progress of 1.4 is clamped to 1.0, so the fill reaches x = 195 near the right end.
    bar.setProgress(1.4);
    QImage image = UiTest::render(bar);
    EXPECT_DOUBLE_EQ(bar.shownFraction(), 1.0);
    EXPECT_TRUE(UiTest::near(image.pixelColor(195, 2), Palette::accent()));

    // A progress of -0.2 is clamped to 0, and even x = 4 shows the bare track with no stub of
    // fill.
    bar.setProgress(-0.2);
    image = UiTest::render(bar);
    EXPECT_DOUBLE_EQ(bar.shownFraction(), 0.0);
    EXPECT_TRUE(UiTest::near(image.pixelColor(4, 2), Palette::raised()));
    EXPECT_TRUE(UiTest::near(image.pixelColor(100, 2), Palette::raised()));
}

TEST_F(Controls, ProgressBarSweepsWhileIndeterminateAndStopsAtOnce)
{
    VLProgressBar bar;
    bar.resize(200, 4);
    bar.setProgress(0.5);
    bar.setIndeterminate(true);
    // The sweep does not start while the bar is hidden, even though it is indeterminate.
    EXPECT_FALSE(bar.isSweeping()) << "nothing moves while the bar is not shown";

    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_TRUE(bar.isSweeping());
    // The phase must pass 0.5 within 3 seconds, which shows the animation really advances while
    // the bar is shown.
    QTRY_VERIFY_WITH_TIMEOUT(bar.phase() > 0.5, 3000);

    bar.setIndeterminate(false);
    EXPECT_FALSE(bar.isSweeping());
    // Leaving indeterminate mode stops the sweep at once and resets the phase to 0. The stored
    // fraction of 0.5 shows again: x = 50 is filled and x = 150 is bare.
    EXPECT_DOUBLE_EQ(bar.phase(), 0.0);
    EXPECT_DOUBLE_EQ(bar.shownFraction(), 0.5);
    const QImage image = UiTest::render(bar);
    EXPECT_TRUE(UiTest::near(image.pixelColor(50, 2), Palette::accent()));
    EXPECT_TRUE(UiTest::near(image.pixelColor(150, 2), Palette::raised()));

    // Hidden, the sweep pauses; shown again it starts from the leading end.
    bar.setIndeterminate(true);
    bar.hide();
    // Hiding the bar pauses the sweep, and showing it again restarts it without a further
    // setIndeterminate call.
    EXPECT_FALSE(bar.isSweeping());
    bar.show();
    EXPECT_TRUE(bar.isSweeping());
}
