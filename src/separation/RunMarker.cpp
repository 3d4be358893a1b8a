// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/RunMarker.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QString RunMarker::fileName()
{
    return QStringLiteral(".vela-divud-separating");
}

bool RunMarker::isRunningIn(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(fileName()));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    // A shared lock is refused only while the separator holds its exclusive one.
    int result = 0;
    do
        result = ::flock(fd, LOCK_SH | LOCK_NB);
    while (result != 0 && errno == EINTR);
    const bool running = result != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return running;
}

RunMarker::RunMarker(const QString& folder)
    : m_path(QDir(folder).filePath(fileName()))
{
    const QByteArray path = QFile::encodeName(m_path);
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0)
        return;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // Another run writes into the same folder and holds it; it removes the marker itself.
        ::close(m_fd);
        m_fd = -1;
    }
}

RunMarker::~RunMarker()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so nobody sees a marker that is neither held nor gone.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}
