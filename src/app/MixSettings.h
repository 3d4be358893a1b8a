// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/StemTrack.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

/// Mute, solo and volume choices that address tracks by their category id, as the command
/// line takes them ("--mute drums --solo vocals --volume vocals=0.5,bass=0.8").
struct MixSettings
{
    QSet<QString> muted;
    QSet<QString> soloed;
    QHash<QString, double> volumes;

    /// Parses "id,id,..." of catalogue ids; sets `error` to a one-line reason and returns nothing on failure.
    static std::optional<QSet<QString>> parseIDs(const QString& text, QString* error);
    /// Parses "id=v,id=v,..." with 0 <= v <= 1.
    static std::optional<QHash<QString, double>> parseVolumes(const QString& text, QString* error);

    /// Takes "--mute", "--solo" or "--volume" with its value. False when `option` is none of them
    /// or its value is malformed (then `error` holds the reason).
    bool takeOption(const QString& option, const QString& value, QString* error);

    /// Writes the choices into the tracks whose category they name; other tracks keep their values.
    /// A track given a solo or a volume but no mute is unmuted (a sub-stem starts muted).
    void applyTo(const StemTrackList& tracks) const;
};
