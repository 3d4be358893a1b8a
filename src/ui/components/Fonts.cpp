// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/Fonts.h"

#include <QFontDatabase>

QFont Fonts::system(int size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The size is set in pixels, not points, so a size of 13 is 13 logical pixels whatever the
    // screen's dots per inch.
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

QFont Fonts::monospaced(int size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The hint steers font matching towards a fixed-pitch face if the returned family cannot be
    // used.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}
