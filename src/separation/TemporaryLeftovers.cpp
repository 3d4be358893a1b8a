// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/TemporaryLeftovers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace TemporaryLeftovers {

void removeStale(const QString& temporaryDirectory, std::chrono::hours maxAge)
{
    // An empty path returns at once; a QDir made from it would name the current working directory
    // instead.
    if (temporaryDirectory.isEmpty())
        return;
    // Python's mkdtemp adds eight characters of [a-z0-9_] to its prefix.
    static const QRegularExpression ours(
        QStringLiteral("^vela_((run|ff|spleeter|cli|child)_[A-Za-z0-9_]+|[a-z0-9_]{8})$"));
    const QDir folder(temporaryDirectory);
    // With the default 24 hours the cutoff is now minus 86400 seconds; a folder modified later
    // than that is kept.
    const std::time_t cutoff = std::time(nullptr) - static_cast<std::time_t>(maxAge.count()) * 3600;
    const uid_t self = ::geteuid();
    const QStringList names
        = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!ours.match(name).hasMatch())
            continue;
        const QString path = folder.filePath(name);
        struct stat info
        {
        };
        // lstat reports a symbolic link as a link, so a link carrying one of our names is never
        // taken for a folder. Only folders owned by the effective user and older than the cutoff
        // go on to removal.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
            || info.st_uid != self || info.st_mtime > cutoff)
            continue;
        QDir(path).removeRecursively();
    }
}

} // namespace TemporaryLeftovers
