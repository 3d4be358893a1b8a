// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"

#include "model/StemCategory.h"
#include "ui/components/DarkTheme.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolIcons.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <gtest/gtest.h>

TEST(Theme, IsDarkFusionWhateverTheDesktopSays)
{
    // A light palette as a desktop in light mode would hand out.
    QApplication::setPalette(QPalette(Qt::white));
    DarkTheme::apply(*qApp);
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    QWidget widget;
    EXPECT_EQ(widget.palette().color(QPalette::Window), Palette::background());
    EXPECT_EQ(widget.palette().color(QPalette::WindowText), Palette::textPrimary());
    EXPECT_EQ(widget.palette().color(QPalette::Highlight), Palette::accent());
}

TEST(Theme, EverySymbolTheInterfaceNamesIsDrawnInTheColourAsked)
{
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

    const QColor teal = Palette::accentTeal();
    for (const QString& name : names) {
        ASSERT_TRUE(SymbolIcons::contains(name)) << name.toStdString();
        const QImage image = SymbolIcons::pixmap(name, 24, teal).toImage();
        ASSERT_EQ(image.size(), QSize(24, 24)) << name.toStdString();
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
                EXPECT_TRUE(UiTest::near(QColor(c.red(), c.green(), c.blue()), teal, 3))
                    << name.toStdString();
            }
        }
        EXPECT_GT(inked, 20) << name.toStdString();
        EXPECT_LT(inked, 24 * 24) << name.toStdString();
    }
}

TEST(Theme, UnknownSymbolDrawsNothing)
{
    EXPECT_FALSE(SymbolIcons::contains(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(SymbolIcons::pixmap(QStringLiteral("no.such.symbol"), 24, Qt::white).isNull());
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    SymbolIcons::paint(p, QRectF(0, 0, 24, 24), QStringLiteral("no.such.symbol"), Qt::white);
    p.end();
    EXPECT_EQ(image.pixelColor(12, 12).alpha(), 0);
}
