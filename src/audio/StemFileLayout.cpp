// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemFileLayout.h"

#include "model/Language.h"
#include "model/StemCategory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

// This fixed order sets the slot positions. `fold` finds slots by their index in this list, and
// `metadata` writes them in the order it is given.
const QList<QString>& StemFileLayout::slotIDs()
{
    static const QList<QString> ids {
        QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("other"), QStringLiteral("vocals")};
    return ids;
}

// Starts from four empty slots with English names and category colours, then places each input
// file. Drums, bass and vocals go to their own slots. A stem whose category parent is drums or
// vocals goes to that parent's slot, but only when the parent stem itself is not among the inputs.
// Every other stem, including one with an unknown id, goes to other.
QList<StemFileSlot> StemFileLayout::fold(const QList<StemFileInput>& stems)
{
    const auto has = [&](const QString& id) {
        return std::any_of(stems.begin(), stems.end(), [&](const StemFileInput& s) { return s.id == id; });
    };
    const bool hasDrums = has(QStringLiteral("drums"));
    const bool hasVocals = has(QStringLiteral("vocals"));

    QList<StemFileSlot> slots;
    for (const QString& id : slotIDs())
        slots.append({id, localizedName(id, Language::english), colorText(id), {}});

    for (const StemFileInput& stem : stems) {
        const auto category = StemCategory::category(stem.id);
        const QString parent = category && category->parentCategory ? *category->parentCategory : QString();
        QString slot = QStringLiteral("other");
        if (stem.id == QLatin1String("drums") || stem.id == QLatin1String("bass")
            || stem.id == QLatin1String("vocals")) {
            slot = stem.id;
        } else if (parent == QLatin1String("drums") || parent == QLatin1String("vocals")) {
            if ((parent == QLatin1String("drums") && hasDrums)
                || (parent == QLatin1String("vocals") && hasVocals))
                continue; // already heard in its parent
            slot = parent;
        }
        // The lookup always succeeds, because slot is only ever one of the four IDs.
        slots[int(slotIDs().indexOf(slot))].files.append(stem.file);
    }
    return slots;
}

// Writes one name and colour per slot, in the order given, as compact JSON.
QByteArray StemFileLayout::metadata(const QList<StemFileSlot>& slots)
{
    QJsonArray stems;
    for (const StemFileSlot& slot : slots)
        stems.append(QJsonObject {{"name", slot.name}, {"color", slot.color}});
    // DJ software applies this chain to the master; ours is already the finished mix.
    const QJsonObject compressor {
        {"enabled", false},
        {"input_gain", 0.5},
        {"output_gain", 0.5},
        {"threshold", 0},
        {"ratio", 3},
        {"attack", 0.003},
        {"release", 0.3},
        {"hp_cutoff", 300},
        {"dry_wet", 50},
    };
    const QJsonObject limiter {{"enabled", false}, {"threshold", 0}, {"ceiling", -0.35}, {"release", 0.05}};
    const QJsonObject root {
        {"version", 1},
        {"mastering_dsp", QJsonObject {{"compressor", compressor}, {"limiter", limiter}}},
        {"stems", stems},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QString StemFileLayout::colorText(const QString& id)
{
    const auto category = StemCategory::category(id);
    // Each colour component is clamped to 0…1 and scaled to 0…255 with rounding, so 0.5 gives 128.
    // An unknown id gets 128 for every channel, which gives "#808080". Each channel is written as
    // two zero-padded upper-case hex digits.
    const auto channel = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    const int r = category ? channel(category->colorRed) : 128;
    const int g = category ? channel(category->colorGreen) : 128;
    const int b = category ? channel(category->colorBlue) : 128;
    return QStringLiteral("#%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper();
}
