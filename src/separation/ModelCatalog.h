// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

/// The separation models the built-in engine knows: their checkpoint files (as published with
/// Demucs, named SIGNATURE-HASH.th, the hash being the start of the file's SHA-256), the
/// folder they are published in, and a bag's weights. A plain table; any thread.
struct ModelCatalog
{
    struct Entry
    {
        QString name;
        /// Folder below the download root.
        QString folder;
        QStringList files;
        /// weights[model][source]; empty = all 1.
        std::vector<std::vector<float>> weights;
        /// Approximate download size in megabytes, for texts.
        int megabytes = 0;
    };

    static const QList<Entry>& entries();
    /// The entry named `name`, or nullptr.
    static const Entry* find(const QString& name);
    /// The root address the published checkpoints are downloaded from.
    static QString defaultRootUrl();
    /// The SHA-256 prefix in a checkpoint's name ("955717e8-8726e21a.th" → "8726e21a"), or an
    /// empty string when the name carries none.
    static QString hashPrefix(const QString& fileName);
};
