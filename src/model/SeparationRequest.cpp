// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SeparationRequest.h"

#include <QStringList>

QList<StemCategory> SeparationRequest::categoriesFor(const QSet<QString>& selectedIDs)
{
    QList<StemCategory> result;
    // The loop walks the available catalogue rather than the selection, so the result is in
    // catalogue order. Ids that are unknown, or that belong to the unavailable "noise", are
    // dropped.
    for (const StemCategory& c : StemCategory::available()) {
        if (selectedIDs.contains(c.id))
            result.append(c);
    }
    // For example, {"drums", "vocals"} gives vocals, drums, other. An empty selection stays empty
    // rather than becoming "other" alone. A selected "other" is already last, because the
    // catalogue lists it last.
    if (!result.isEmpty() && !result.contains(StemCategory::other()))
        result.append(StemCategory::other());
    return result;
}

SeparationRequest SeparationRequest::make(
    const QUrl& inputURL, const QUrl& outputFolder, const QSet<QString>& selectedIDs)
{
    // folderName is left empty, so the run uses the default sub-folder name.
    return SeparationRequest {inputURL, outputFolder, categoriesFor(selectedIDs), {}};
}

QString SeparationRequest::stemsArgument() const
{
    QStringList ids;
    for (const StemCategory& c : categories)
        ids.append(c.id);
    return ids.join(QLatin1Char(','));
}
