// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/URLBag.h"

#include <QMutexLocker>

void URLBag::append(const QUrl& url)
{
    const QMutexLocker locker(&m_lock);
    m_urls.append(url);
}

QList<QUrl> URLBag::snapshot() const
{
    const QMutexLocker locker(&m_lock);
    // The list is returned while the lock is still held, so the copy never sees a half-done
    // append.
    return m_urls;
}
