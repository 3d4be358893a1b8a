// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/AtomicFileCopy.h"

#include "model/DestinationCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFileCopy {

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

std::optional<QString> copy(const QString& source, const QString& destination)
{
    if (const auto refused = DestinationCheck::refusal(destination))
        return refused;
    if (DestinationCheck::isSameFile(source, destination))
        return std::nullopt;

    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return input.errorString();

    const QFileInfo target(destination);
    // Made with O_EXCL and mode 0600 by QTemporaryFile: nobody else can have put it there.
    QTemporaryFile output(
        target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX.part"));
    if (!output.open())
        return output.errorString();

    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = input.read(buffer.data(), buffer.size());
        if (read < 0)
            return input.errorString();
        if (read == 0)
            break;
        if (output.write(buffer.constData(), read) != read)
            return output.errorString();
    }
    if (!output.flush())
        return output.errorString();

    // A replaced file keeps its permissions; a new one gets the usual ones.
    mode_t mode = 0644;
    struct stat existing
    {
    };
    if (::lstat(QFile::encodeName(destination).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;
    if (::fchmod(output.handle(), mode) != 0 || ::fsync(output.handle()) != 0)
        return systemError();

    // rename(2) replaces whatever name is at the destination in one step, a link included.
    if (std::rename(
            QFile::encodeName(output.fileName()).constData(), QFile::encodeName(destination).constData())
        != 0)
        return systemError();
    output.setAutoRemove(false);
    return std::nullopt;
}

} // namespace AtomicFileCopy
