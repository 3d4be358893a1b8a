// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/ModelCatalog.h"

#include <QRegularExpression>
#include <algorithm>

const QList<ModelCatalog::Entry>& ModelCatalog::entries()
{
    static const QList<Entry> table {
        {QStringLiteral("htdemucs"), QStringLiteral("hybrid_transformer/"),
            {QStringLiteral("955717e8-8726e21a.th")}, {}, 80},
        {QStringLiteral("htdemucs_6s"), QStringLiteral("hybrid_transformer/"),
            {QStringLiteral("5c90dfd2-34c22ccb.th")}, {}, 80},
        // Four specialists: each model's output counts only for its own source.
        {QStringLiteral("htdemucs_ft"), QStringLiteral("hybrid_transformer/"),
            {QStringLiteral("f7e0c4bc-ba3fe64a.th"), QStringLiteral("d12395a8-e57c48e6.th"),
                QStringLiteral("92cfc3b6-ef3bcb9c.th"), QStringLiteral("04573f0d-f3cf25b2.th")},
            {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 320},
    };
    return table;
}

const ModelCatalog::Entry* ModelCatalog::find(const QString& name)
{
    for (const Entry& entry : entries()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

const ModelCatalog::Entry* ModelCatalog::findFile(const QString& fileName)
{
    for (const Entry& entry : entries()) {
        if (entry.files.contains(fileName))
            return &entry;
    }
    return nullptr;
}

QString ModelCatalog::sha256(const QString& fileName)
{
    const Entry* entry = findFile(fileName);
    return entry ? entry->sha256.value(entry->files.indexOf(fileName)).toLower() : QString();
}

qint64 ModelCatalog::maxFileBytes(const Entry& entry)
{
    const qint64 share = qint64(entry.megabytes) * 1000000 / std::max<qint64>(1, entry.files.size());
    return share + share / 2 + 16 * 1000000;
}

QString ModelCatalog::defaultRootUrl()
{
    return QStringLiteral("https://dl.fbaipublicfiles.com/demucs/");
}

QString ModelCatalog::hashPrefix(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("-([a-f0-9]+)\\."));
    const QRegularExpressionMatch match = pattern.match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}
