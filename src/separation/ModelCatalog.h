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
        /// Approximate download size in megabytes, for texts; it also caps each file's download
        /// (see maxFileBytes), so keep it within a fifth of the real size.
        int megabytes = 0;
        /// The full SHA-256 of each file, in the order of `files`, where it is known; until then
        /// only the prefix in the file's name is checked.
        QStringList sha256 = {};
    };

    static const QList<Entry>& entries();
    /// The entry named `name`, or nullptr.
    static const Entry* find(const QString& name);
    /// The root address the published checkpoints are downloaded from.
    static QString defaultRootUrl();
    /// The entry that lists `fileName`, or nullptr.
    static const Entry* findFile(const QString& fileName);
    /// The full SHA-256 (lowercase hex) the catalogue gives for `fileName`, or an empty string.
    static QString sha256(const QString& fileName);
    /// The most bytes one file of `entry` may take: its share of `megabytes` with room to spare
    /// (half as much again and 16 MB).
    static qint64 maxFileBytes(const Entry& entry);
    /// The SHA-256 prefix in a checkpoint's name ("955717e8-8726e21a.th" → "8726e21a"), or an
    /// empty string when the name carries none.
    static QString hashPrefix(const QString& fileName);
};
