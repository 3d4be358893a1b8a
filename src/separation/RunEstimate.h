// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/Language.h"
#include "separation/ModelStore.h"
#include "separation/RecipeChoice.h"

#include <QString>
#include <QStringList>

/// What a built-in run will cost before it starts: the megabytes still to download for its
/// models and roughly how long it takes, from each model's speed measured on this machine
/// (else the catalogue's figure for a 2-core machine). A plain value; blocking file reads.
struct RunEstimate
{
    int downloadMegabytes = 0;
    double seconds = 0.0;

    /// The estimate for separating `audioSeconds` of audio into `stems` (asked ids) under
    /// `choice`.
    static RunEstimate make(
        const QStringList& stems, const RecipeChoice& choice, double audioSeconds, const ModelStore& store);
    /// "Downloads about 1.2 GB first · takes about 25 min" in `language`; the download part only
    /// when something is missing.
    QString text(Language language) const;
};
