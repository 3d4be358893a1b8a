// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MixSettings.h"

#include <QStringList>
#include <cmath>

namespace {

// A category that exists but is not available is refused like an unknown id.
bool isKnownID(const QString& id)
{
    const auto category = StemCategory::category(id);
    return category && category->isAvailable;
}

} // namespace

// Parts are trimmed and empty ones are skipped, so "vocals,,drums " gives two ids and a repeated
// id counts once. The first unknown id stops the parse. Text with no id at all fails.
std::optional<QSet<QString>> MixSettings::parseIDs(const QString& text, QString* error)
{
    QSet<QString> ids;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString id = part.trimmed();
        if (id.isEmpty())
            continue;
        if (!isKnownID(id)) {
            *error = QStringLiteral("unknown stem id \"%1\"").arg(id);
            return std::nullopt;
        }
        ids.insert(id);
    }
    if (ids.isEmpty()) {
        *error = QStringLiteral("no stem id given");
        return std::nullopt;
    }
    return ids;
}

// "vocals=0.5" is accepted. "=0.5" (the '=' at position 0) and "vocals" (no '=') are malformed.
// The id is checked before the value, so an unknown id is reported first. A repeated id keeps its
// last value.
std::optional<QHash<QString, double>> MixSettings::parseVolumes(const QString& text, QString* error)
{
    QHash<QString, double> volumes;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            *error = QStringLiteral("malformed volume \"%1\" (expected ID=VALUE)").arg(part);
            return std::nullopt;
        }
        const QString id = part.left(equals).trimmed();
        bool ok = false;
        const double value = part.mid(equals + 1).trimmed().toDouble(&ok);
        if (!isKnownID(id)) {
            *error = QStringLiteral("unknown stem id \"%1\"").arg(id);
            return std::nullopt;
        }
        if (!ok || !std::isfinite(value) || value < 0.0 || value > 1.0) {
            *error = QStringLiteral("malformed volume \"%1\" (a number from 0 to 1)").arg(part);
            return std::nullopt;
        }
        volumes.insert(id, value);
    }
    if (volumes.isEmpty()) {
        *error = QStringLiteral("no volume given");
        return std::nullopt;
    }
    return volumes;
}

// Repeated --mute or --solo options add to the sets. A later --volume overwrites an earlier value
// for the same id. A failed option leaves the settings unchanged and its reason in `error`.
bool MixSettings::takeOption(const QString& option, const QString& value, QString* error)
{
    if (option == QLatin1String("--mute") || option == QLatin1String("--solo")) {
        const auto ids = parseIDs(value, error);
        if (ids)
            (option == QLatin1String("--mute") ? muted : soloed).unite(*ids);
        return ids.has_value();
    }
    if (option == QLatin1String("--volume")) {
        const auto parsed = parseVolumes(value, error);
        if (parsed)
            volumes.insert(*parsed);
        return parsed.has_value();
    }
    *error = QStringLiteral("unknown option %1").arg(option);
    return false;
}

// This only ever sets mute, solo and volume, never clears them, except for the unmuting below. A
// track whose id is in no set keeps its current state.
void MixSettings::applyTo(const StemTrackList& tracks) const
{
    for (const StemTrackPtr& track : tracks) {
        const QString& id = track->category().id;
        if (muted.contains(id))
            track->setMuted(true);
        if (soloed.contains(id))
            track->setSoloed(true);
        // An id both soloed and muted stays muted, because the unmute below needs the id to be
        // absent from `muted`.
        if (const auto it = volumes.constFind(id); it != volumes.constEnd())
            track->setVolume(*it);
        // A sub-stem starts muted under its parent; a solo or a volume for it asks to hear it.
        if ((soloed.contains(id) || volumes.contains(id)) && !muted.contains(id))
            track->setMuted(false);
    }
}
