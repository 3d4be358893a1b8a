// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/SongSeparation.h"

#include "app/SongManifest.h"
#include "model/SeparationRequest.h"
#include "separation/BuiltInSeparator.h"
#include "separation/SeparationEngine.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

using Snapshot = QHash<QString, QDateTime>;

// Maps each plain file's name, hidden and system files included, to its modification time. A
// missing folder gives an empty snapshot, so every file found later counts as new.
Snapshot filesIn(const QString& folder)
{
    Snapshot files;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries)
        files.insert(entry.fileName(), entry.lastModified());
    return files;
}

// Removes what the run wrote (new files, and files it rewrote) and the folder when it made it.
// Links and subfolders are left alone: the run writes neither.
void removeWhatTheRunWrote(const QString& folder, const Snapshot& before)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        const auto old = before.constFind(entry.fileName());
        // A file counts as written by the run when it is not in the snapshot or its time changed.
        // For example, an old vocals.wav that the run overwrote is removed, while untouched files
        // stay.
        if (old == before.cend() || *old != entry.lastModified())
            QFile::remove(entry.absoluteFilePath());
    }
    // rmdir removes only an empty folder, so a folder that held other files beforehand stays in
    // place.
    QDir().rmdir(folder);
}

} // namespace

// notStarted leaves the switch and falls through to the final return.
QString SongOutcome::resultText() const
{
    switch (result) {
    case Result::done:
        return QStringLiteral("done");
    case Result::skipped:
        return QStringLiteral("skipped");
    case Result::failed:
        return QStringLiteral("failed");
    case Result::cancelled:
        return QStringLiteral("cancelled");
    case Result::notStarted:
        break;
    }
    return QStringLiteral("not started");
}

QCoro::Task<SongOutcome> separateSong(
    SeparationEngine& engine, BatchSong song, QString outputFolder, QStringList stems)
{
    SongOutcome outcome;
    QElapsedTimer clock;
    clock.start();
    const QString folder = QDir(outputFolder).filePath(song.folderName);
    // If the old record cannot be removed, the song fails before the engine runs and no files are
    // touched.
    if (!SongManifest::remove(folder)) {
        outcome.result = SongOutcome::Result::failed;
        outcome.failure = QStringLiteral("Could not remove the old record in %1").arg(folder);
        co_return outcome;
    }
    // Taken after the record is removed, so cleanup compares against the folder as it was without
    // the record.
    const Snapshot before = filesIn(folder);

    SeparationRequest request = SeparationRequest::make(QUrl::fromLocalFile(song.input),
        QUrl::fromLocalFile(outputFolder), QSet<QString>(stems.cbegin(), stems.cend()));
    request.folderName = song.folderName;
    const StemTrackList tracks = co_await engine.run(request);
    // The time covers the record removal and the engine run, but not the manifest write.
    outcome.seconds = double(clock.elapsed()) / 1000.0;

    const SeparationStage stage = engine.stage();
    // Cancellation is checked first, so a cancel that ends in a failed stage counts as cancelled.
    if (engine.isCancelling() || stage.kind() == SeparationStage::Kind::cancelled) {
        outcome.result = SongOutcome::Result::cancelled;
    } else if (stage.kind() == SeparationStage::Kind::failed) {
        outcome.result = SongOutcome::Result::failed;
        outcome.failure = stage.text();
    } else if (tracks.isEmpty()) {
        outcome.result = SongOutcome::Result::failed;
        outcome.failure
            = QStringLiteral("The separation finished without writing any stem file. Check the log.");
    }
    // Any result set above is a failure or a cancel. Either way, the run's files go before
    // returning.
    if (outcome.result != SongOutcome::Result::notStarted) {
        removeWhatTheRunWrote(folder, before);
        co_return outcome;
    }

    for (const StemTrackPtr& track : tracks)
        outcome.files.append(track->fileURL().toLocalFile());
    const bool builtIn = engine.engineKind() == SeparationEngineKind::builtIn;
    // For the built-in engine, the model recorded is runRecipe when it is not empty, and
    // currentModel otherwise.
    SongManifest::Record record {song.input, request.stemsArgument().split(QLatin1Char(',')),
        BuiltInSeparator::engineName(engine.engineKind()),
        builtIn && !engine.runRecipe().isEmpty() ? engine.runRecipe() : engine.currentModel(),
        engine.stemFormat(), outcome.files};
    if (builtIn) {
        record.recipe = engine.recipeChoice().describe();
        record.models = engine.runModels();
    }
    const QString error = SongManifest::write(folder, record);
    // No cleanup follows this failure, so the stem files written by the run stay in the folder.
    if (!error.isEmpty()) {
        // The stems are fine, only unrecorded: the next run does the song again.
        outcome.result = SongOutcome::Result::failed;
        outcome.failure = error;
        co_return outcome;
    }
    outcome.result = SongOutcome::Result::done;
    co_return outcome;
}
