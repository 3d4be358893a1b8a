// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/ModelCatalog.h"

#include <QRegularExpression>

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
