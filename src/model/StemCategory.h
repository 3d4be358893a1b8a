// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/Language.h"
#include "model/SeparationBackend.h"

#include <QList>
#include <QString>
#include <optional>

/// One kind of stem the application can produce: an immutable catalogue entry, identified by `id`.
struct StemCategory
{
    QString id; ///< lower-case key; also the WAV file's base name and the script's token
    QString icon; ///< symbol name, mapped to an icon by the interface
    double colorRed = 0.0;
    double colorGreen = 0.0;
    double colorBlue = 0.0;
    SeparationBackend backend = SeparationBackend::none;
    std::optional<QString> parentCategory; ///< the stem a sub-stem is derived from
    bool isAvailable = true;
    std::optional<QString> unavailableReason;

    bool isSubStem() const { return parentCategory.has_value(); }

    /// The fixed catalogue of 14 kinds, "other" last. Any thread.
    static const QList<StemCategory>& all();
    /// The available kinds in catalogue order (everything but "noise"); computed once. Any thread.
    static const QList<StemCategory>& available();
    /// The catalogue entry with exactly this id, or nothing.
    static std::optional<StemCategory> category(const QString& withID);
    /// The catalogue entry "other".
    static const StemCategory& other();

    friend bool operator==(const StemCategory& a, const StemCategory& b) { return a.id == b.id; }
};

/// The display name of a stem kind in a language; ids outside the table are capitalised word by word.
QString localizedName(const QString& id, Language language);
