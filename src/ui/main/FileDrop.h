// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QUrl>
#include <optional>

class AppState;
class QMimeData;

/// What the window and the drop zone do with a drag: every drop is taken, but only the first
/// dropped item is used, and only when it is a local file. Main thread only.
class FileDrop
{
public:
    /// Whether the drag carries a local file among its URLs (the drop zone highlights only then).
    static bool carriesFile(const QMimeData* mime);
    /// The first dropped item when it is a local file; nothing for text, images, web links or an
    /// empty drop.
    static std::optional<QUrl> firstFile(const QMimeData* mime);
    /// The first of `urls` when it is a local file.
    static std::optional<QUrl> firstFile(const QList<QUrl>& urls);
    /// Hands the first dropped file to `state` on the next turn of the event loop, so the drop
    /// returns to the drag source at once; anything else is ignored.
    static void deliver(AppState* state, const QMimeData* mime);
    /// The same for files named another way (the command line).
    static void deliver(AppState* state, const QList<QUrl>& urls);
};
