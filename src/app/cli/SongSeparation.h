// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/BatchPlan.h"

#include <QCoroTask>
#include <QStringList>

class SeparationEngine;

/// How one song of a batch ended.
struct SongOutcome
{
    enum class Result
    {
        notStarted,
        done,
        skipped, ///< separated by an earlier run
        failed,
        cancelled,
    };

    Result result = Result::notStarted;
    QStringList files; ///< the stem files, for done and skipped songs
    double seconds = 0; ///< wall time of the separation
    QString failure; ///< the failure text, for failed songs

    /// "done", "skipped", "failed", "cancelled", "not started".
    QString resultText() const;
};

/// Separates one song into `outputFolder`/`song.folderName`, then records it as finished. The
/// folder's old record goes first, so only a separation that ends well leaves one; a failed or
/// cancelled song takes the files it wrote with it. Main thread; resumes on the main thread.
QCoro::Task<SongOutcome> separateSong(
    SeparationEngine& engine, BatchSong song, QString outputFolder, QStringList stems);
