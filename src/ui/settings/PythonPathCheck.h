// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

/// The settings' checks of an interpreter path: whether a typed path can be run, and a quick look
/// at the usual interpreter locations. Nothing is started and no version is examined. Any thread.
class PythonPathCheck
{
public:
    enum class Status
    {
        autoDetect, ///< no path: the automatic search is used
        valid, ///< an existing file the user may execute
        invalid ///< anything else
    };

    /// The status of a path as typed.
    static Status status(const QString& path);
    /// The status line's words for a status.
    static QString statusText(Status status);
    /// An existing file (not a folder) with execute permission for the current user.
    static bool isExecutableFile(const QString& path);

    /// The places the scan looks at, in order, for a user whose home folder is `home`.
    static QStringList candidates(const QString& home = QDir::homePath());
    /// The runnable candidates, one per line, or "No Python found in common paths." when there
    /// is none.
    static QString scanReport(const QStringList& candidates);
};
