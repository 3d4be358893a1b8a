// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/StemCategory.h"

#include <QSet>
#include <QUrl>

/// The complete order for one separation run. A plain value, not changed after it is built.
struct SeparationRequest
{
    QUrl inputURL;
    QUrl outputFolder;
    QList<StemCategory> categories; ///< catalogue order, "other" last when not empty
    /// The run's sub-folder of `outputFolder`; empty means "VELA Divud — " + the input's name. A
    /// batch names it when two inputs share a name, so they never write into one folder.
    QString folderName;

    /// The kinds to produce for a selection of ids: available entries in catalogue order,
    /// "other" appended when the list is not empty and lacks it.
    static QList<StemCategory> categoriesFor(const QSet<QString>& selectedIDs);
    /// A request for an input, an output folder and a selection.
    static SeparationRequest make(
        const QUrl& inputURL, const QUrl& outputFolder, const QSet<QString>& selectedIDs);

    /// The ids in order, joined with "," (the script's "--stems" argument).
    QString stemsArgument() const;
};
