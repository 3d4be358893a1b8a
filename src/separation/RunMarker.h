// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// Tells other programs that a separation is writing into a song folder. The separator holds an
/// exclusive lock on a hidden file in the folder for as long as it writes there; a run that
/// crashed leaves at most the file behind, never the lock (the system drops it with the
/// process), so a stale marker never blocks anyone. Any thread.
class RunMarker
{
public:
    /// The marker's file name inside a song folder.
    static QString fileName();
    /// Whether a separation is writing into `folder` right now.
    static bool isRunningIn(const QString& folder);

    /// Takes the marker of `folder` (made when missing). A marker that cannot be made or taken
    /// is skipped: the run goes on without it.
    explicit RunMarker(const QString& folder);
    /// Removes the marker and lets go of it.
    ~RunMarker();
    RunMarker(const RunMarker&) = delete;
    RunMarker& operator=(const RunMarker&) = delete;

private:
    QString m_path;
    int m_fd = -1;
};
