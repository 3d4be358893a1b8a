// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"

#include "model/StemCategory.h"
#include "ui/components/DarkTheme.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolIcons.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

// A light palette is installed first so that apply has to replace what the desktop offered rather
// than inherit it; the test then requires a proxy style wrapping Fusion and a theme palette on any
// new widget.
TEST(Theme, IsDarkFusionWhateverTheDesktopSays)
{
    // A light palette as a desktop in light mode would hand out.
    QApplication::setPalette(QPalette(Qt::white));
    DarkTheme::apply(*qApp);
    // qobject_cast yields null when the application style is not a QProxyStyle, and the ASSERT
    // then ends the test before baseStyle is dereferenced.
    auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(proxy, nullptr);
    // Lowercasing makes the check pass whatever case the base style reports its name in.
    EXPECT_EQ(proxy->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    // A widget created after apply takes the application palette, so its colours show what the
    // theme set globally.
    QWidget widget;
    EXPECT_EQ(widget.palette().color(QPalette::Window), Palette::background());
    EXPECT_EQ(widget.palette().color(QPalette::WindowText), Palette::textPrimary());
    EXPECT_EQ(widget.palette().color(QPalette::Highlight), Palette::accent());
}

TEST(Theme, EverySymbolTheInterfaceNamesIsDrawnInTheColourAsked)
{
    // The fixed names are checked together with every stem category's icon, so each must be a
    // known symbol that draws inside the 24 by 24 square.
    QStringList names = {
        "play.fill",
        "pause.fill",
        "stop.fill",
        "folder",
        "folder.fill",
        "doc.text",
        "doc.on.doc",
        "square.and.arrow.down",
        "arrow.down.circle.fill",
        "arrow.triangle.2.circlepath",
        "trash",
        "checkmark",
        "checkmark.circle.fill",
        "xmark.circle.fill",
        "waveform.path.ecg",
        "waveform.badge.plus",
        "music.note",
        "waveform.path",
    };
    for (const StemCategory& category : StemCategory::all())
        names.append(category.icon);

    // Teal is used as the requested colour, and every well-covered pixel is compared against it.
    const QColor teal = Palette::accentTeal();
    for (const QString& name : names) {
        ASSERT_TRUE(SymbolIcons::contains(name)) << name.toStdString();
        const QImage image = SymbolIcons::pixmap(name, 24, teal).toImage();
        ASSERT_EQ(image.size(), QSize(24, 24)) << name.toStdString();
        // Any pixel with non-zero alpha counts as inked, including faint antialiased edge pixels
        // that skip the colour check below.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 0)
                    continue;
                ++inked;
                // Every well-covered pixel carries the asked colour (edges are too faint to compare).
                if (c.alpha() < 128)
                    continue;
                // Only red, green and blue are compared, each within 3 of teal, so the pixel's
                // coverage level does not affect the match.
                EXPECT_TRUE(UiTest::near(QColor(c.red(), c.green(), c.blue()), teal, 3))
                    << name.toStdString();
            }
        }
        // A symbol must ink between 21 and 575 pixels: one that draws almost nothing fails, and so
        // does one that fills all 576 pixels of the square.
        EXPECT_GT(inked, 20) << name.toStdString();
        EXPECT_LT(inked, 24 * 24) << name.toStdString();
    }
}

// An unknown name must fail all three ways: contains is false, pixmap is null, and paint leaves
// the canvas untouched.
TEST(Theme, UnknownSymbolDrawsNothing)
{
    EXPECT_FALSE(SymbolIcons::contains(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(SymbolIcons::pixmap(QStringLiteral("no.such.symbol"), 24, Qt::white).isNull());
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    SymbolIcons::paint(p, QRectF(0, 0, 24, 24), QStringLiteral("no.such.symbol"), Qt::white);
    p.end();
    // Only the centre pixel is sampled, so a stray mark elsewhere on the image would go unnoticed.
    EXPECT_EQ(image.pixelColor(12, 12).alpha(), 0);
}

namespace {
// Relative luminance from sRGB: each channel is linearised, then weighted. The weights sum to 1,
// so white gives 1.0 and black gives 0.0.
double luminance(const QColor& c)
{
    const auto channel
        = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// The contrast ratio runs from 1 for equal colours to 21 for black against white, which is (1 +
// 0.05) / (0 + 0.05).
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace

// Both states are rendered. For each, the highest contrast of any indicator pixel against the dark
// background must reach at least 3.
TEST(Theme, ACheckBoxStandsOutFromTheDarkBackgroundTickedOrNot)
{
    DarkTheme::apply(*qApp);
    for (bool checked : {false, true}) {
        QCheckBox box(QStringLiteral("Export loop only"));
        box.setChecked(checked);
        box.resize(box.sizeHint());
        const QImage image = box.grab().toImage();
        // The strongest contrast within the indicator (the label's text lies outside it).
        QStyleOptionButton option;
        // The option is filled from the box so that subElementRect returns the indicator's
        // rectangle in the box's own coordinates, matching the grabbed image.
        option.initFrom(&box);
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        // An empty rectangle would skip the scan, leave best at 0 and fail for the wrong reason,
        // so the test stops here instead.
        ASSERT_FALSE(indicator.isEmpty());
        double best = 0.0;
        // QRect's bottom and right are inclusive edges, hence the <= in both loops.
        for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
            for (int x = indicator.left(); x <= indicator.right(); ++x)
                best = std::max(best, contrast(image.pixelColor(x, y), Palette::background()));
        }
        EXPECT_GE(best, 3.0) << (checked ? "checked" : "unchecked");
    }
}
