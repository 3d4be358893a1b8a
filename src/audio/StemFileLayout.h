// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

/// One of the four stems of a stem file and the stem files of ours summed into it.
struct StemFileSlot
{
    QString id; ///< the catalogue id the slot stands for: drums, bass, other or vocals
    QString name; ///< the name DJ software shows
    QString color; ///< "#RRGGBB"
    QList<QUrl> files; ///< summed at full gain; none means silence
};

/// A separated stem: its catalogue id and its file.
struct StemFileInput
{
    QString id;
    QUrl file;
};

/// How our stems become the four stems of a stem file (drums, bass, other, vocals, in that
/// order), and the metadata that describes them. Any thread.
class StemFileLayout
{
public:
    static constexpr int kSlotCount = 4;

    /// The slot ids in file order.
    static const QList<QString>& slotIDs();

    /// Folds stems into the four slots. Drums and vocals take their own stem, or, when that is
    /// absent, their sub-stems summed (a sub-stem is part of its parent, so never both); bass
    /// takes bass; everything else is summed into "other".
    static QList<StemFileSlot> fold(const QList<StemFileInput>& stems);

    /// The UTF-8 JSON of the `stem` box: version 1, mastering disabled, each slot's name and colour.
    static QByteArray metadata(const QList<StemFileSlot>& slots);

    /// "#RRGGBB" of a catalogue kind's colour; grey for ids outside the catalogue.
    static QString colorText(const QString& id);
};
