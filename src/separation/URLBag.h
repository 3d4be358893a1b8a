// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMutex>
#include <QUrl>

/// The stem files one run has announced, in announcement order. Made fresh for every run.
/// Both operations hold the bag's lock, so any thread may call them.
class URLBag
{
public:
    /// Appends one announced file. Any thread.
    void append(const QUrl& url);
    /// A copy of the files announced so far. Any thread.
    QList<QUrl> snapshot() const;

private:
    mutable QMutex m_lock;
    QList<QUrl> m_urls;
};
