// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AboutText.h"

QString AboutText::text()
{
    // GPL-3.0-or-later is not only our choice: the FFmpeg build we link carries GPL parts, and so
    // does the practice mixer's time stretcher.
    return QStringLiteral("VELA Divud " VELA_VERSION "\n"
                          "AI Stem Separator\n\n"
                          "Licence: GNU General Public License, version 3 or (at your option) any later "
                          "version (GPL-3.0-or-later). The full text is in the file LICENSE.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.");
}
