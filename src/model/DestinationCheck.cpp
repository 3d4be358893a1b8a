// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/DestinationCheck.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace DestinationCheck {

QString notRegularText(const QString& path)
{
    return QStringLiteral("Not a regular file: ") + path;
}

std::optional<QString> refusal(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat target
    {
    };
    // A missing target (no file, or a dangling link) is fine: the new file takes its place.
    if (::stat(native.constData(), &target) != 0)
        return std::nullopt;
    if (!S_ISREG(target.st_mode))
        return notRegularText(path);
    return std::nullopt;
}

std::optional<QString> readableRefusal(const QString& path)
{
    struct stat target
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &target) == 0 && !S_ISREG(target.st_mode))
        return notRegularText(path);
    return std::nullopt;
}

namespace {

// The path with links resolved; for a file that does not exist yet, its folder's.
QString resolvedPath(const QString& path)
{
    const QFileInfo file(path);
    const QString canonical = file.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? file.absolutePath() : folder) + QLatin1Char('/') + file.fileName();
}

} // namespace

bool isSameFile(const QString& first, const QString& second)
{
    struct stat a
    {
    };
    struct stat b
    {
    };
    if (::stat(QFile::encodeName(first).constData(), &a) == 0
        && ::stat(QFile::encodeName(second).constData(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return resolvedPath(first) == resolvedPath(second);
}

} // namespace DestinationCheck
