// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BatchPlan.h"

#include "model/AudioFileInfo.h"
#include "model/DestinationCheck.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <algorithm>

namespace {

// Every stem folder a batch names starts with this prefix, and addFolder skips subfolders that
// start with it. A later run over the same tree therefore never takes earlier results as songs.
const QString kFolderPrefix = QStringLiteral("VELA Divud — ");

// Appends the audio files of `folder` to `found`. It goes into subfolders only when `recursive` is
// set, and never into linked folders, so a link that points back up cannot recurse without end.
// `skippedFolder` is a canonical path, so the output folder is matched however it was named.
void addFolder(const QString& folder, bool recursive, const QString& skippedFolder, QStringList& found)
{
    const QDir::Filters filters = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot;
    const QFileInfoList entries = QDir(folder).entryInfoList(filters, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            // Stems of earlier runs (and the output folder itself) are results, never inputs.
            if (!recursive || entry.fileName().startsWith(kFolderPrefix)
                || entry.canonicalFilePath() == skippedFolder || entry.isSymLink())
                continue;
            addFolder(entry.absoluteFilePath(), recursive, skippedFolder, found);
        } else if (BatchPlan::isAudioFileName(entry.fileName())) {
            found.append(entry.absoluteFilePath());
        }
    }
}

} // namespace

// "2/4" gives index 2 and count 4. "4/4" fails because the index must be below the count. "1/2/3"
// fails because it does not split into exactly two parts, which leaves both ok flags false.
// `error` is written on failure, so it must not be null.
std::optional<BatchShard> BatchShard::parse(const QString& text, QString* error)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    bool indexOk = false;
    bool countOk = false;
    BatchShard shard;
    if (parts.size() == 2) {
        shard.index = parts[0].toInt(&indexOk);
        shard.count = parts[1].toInt(&countOk);
    }
    if (!indexOk || !countOk || shard.count < 1 || shard.index < 0 || shard.index >= shard.count) {
        *error = QStringLiteral("--shard wants K/N with 0 <= K < N (got %1)").arg(text);
        return std::nullopt;
    }
    return shard;
}

// Only the name is consulted (MatchExtension), so no file is opened. A type counts as audio when
// its own name or one of its direct parent types starts with "audio/".
bool BatchPlan::isAudioFileName(const QString& fileName)
{
    if (fileName.startsWith(QLatin1Char('.')))
        return false;
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const QStringList parents = type.parentMimeTypes();
    return type.name().startsWith(QLatin1String("audio/"))
        || std::any_of(parents.cbegin(), parents.cend(),
            [](const QString& parent) { return parent.startsWith(QLatin1String("audio/")); });
}

std::optional<QStringList> BatchPlan::collectInputs(
    const QStringList& paths, bool recursive, const QString& outputFolder, QString* error)
{
    // Canonical paths are empty for a folder that does not exist yet. In that case no existing
    // subfolder matches, and nothing is skipped.
    const QString skippedFolder = QFileInfo(outputFolder).canonicalFilePath();
    QStringList found;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            addFolder(info.absoluteFilePath(), recursive, skippedFolder, found);
        } else if (info.isFile()) {
            found.append(info.absoluteFilePath());
        } else if (const auto refusal = DestinationCheck::readableRefusal(path)) {
            // A FIFO or a device: never read.
            *error = *refusal;
            return std::nullopt;
        } else {
            *error = QStringLiteral("input not found: %1").arg(path);
            return std::nullopt;
        }
    }
    for (QString& path : found)
        path = QDir::cleanPath(path);
    // Sorting cleaned absolute paths makes the list independent of the argument order. Every
    // machine of a sharded run then numbers the songs alike.
    std::sort(found.begin(), found.end());
    // One file named twice (or through a link) is one song.
    QSet<QString> seen;
    QStringList unique;
    // Because the list is sorted first, the path kept for a file reached twice is the one that
    // sorts lowest.
    for (const QString& path : std::as_const(found)) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!seen.contains(canonical)) {
            seen.insert(canonical);
            unique.append(path);
        }
    }
    return unique;
}

// A first pass gives each plain name to its first input, and a second pass numbers the rest. For
// inputs whose plain folders would be "…Song", "…Song" and "…Song (2)", the third keeps "…Song
// (2)", so the second becomes "…Song (3)".
QList<BatchSong> BatchPlan::assignFolders(const QStringList& inputs)
{
    QList<BatchSong> songs;
    QSet<QString> taken;
    // The first input of each name keeps the plain folder name, whatever the numbered ones are.
    for (const QString& input : inputs) {
        QString name = kFolderPrefix + nameWithoutExtension(QFileInfo(input).fileName());
        if (taken.contains(name)) {
            name.clear();
        } else {
            taken.insert(name);
        }
        songs.append(BatchSong {input, name});
    }
    for (BatchSong& song : songs) {
        if (!song.folderName.isEmpty())
            continue;
        const QString base = kFolderPrefix + nameWithoutExtension(QFileInfo(song.input).fileName());
        for (int n = 2;; ++n) {
            const QString candidate = QStringLiteral("%1 (%2)").arg(base).arg(n);
            if (!taken.contains(candidate)) {
                taken.insert(candidate);
                song.folderName = candidate;
                break;
            }
        }
    }
    return songs;
}

// This is a round-robin split. Seven songs with shard 1/3 give songs 1 and 4, and an index at or
// past the list size gives none.
QList<BatchSong> BatchPlan::shard(const QList<BatchSong>& songs, BatchShard shard)
{
    QList<BatchSong> mine;
    for (qsizetype i = shard.index; i < songs.size(); i += shard.count)
        mine.append(songs[i]);
    return mine;
}
