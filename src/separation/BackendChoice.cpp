// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/BackendChoice.h"

#include <QSet>

BackendChoice BackendChoice::choose(const SeparationRequest& request, const QStringList& available)
{
    // The request's ids are gathered once so that each wants() test below is a set lookup.
    QSet<QString> ids;
    for (const StemCategory& category : request.categories)
        ids.insert(category.id);
    const auto wants = [&ids](const char* id) { return ids.contains(QLatin1String(id)); };

    // Demucs wins whenever it is listed, even when Spleeter is listed too.
    if (available.contains(QLatin1String("demucs"))) {
        return {QStringLiteral("demucs"),
            wants("guitar") ? QStringLiteral("htdemucs_6s") : QStringLiteral("htdemucs")};
    }
    if (available.contains(QLatin1String("spleeter"))) {
        // Spleeter's own configuration names; the script derives its source count by its own rule.
        QString model = QStringLiteral("2stems");
        // For example, piano alone or drums with bass gives 5stems, drums alone gives 4stems, and
        // vocals alone gives 2stems.
        if (wants("piano") || (wants("drums") && wants("bass")))
            model = QStringLiteral("5stems");
        else if (wants("drums") || wants("bass"))
            model = QStringLiteral("4stems");
        return {QStringLiteral("spleeter"), model};
    }
    // When neither backend is known, the first listed one is used, and an empty available list
    // gives an empty backend name.
    return {available.value(0), QStringLiteral("default")};
}
