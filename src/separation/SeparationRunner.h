// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/SeparationRequest.h"
#include "model/StemTrack.h"
#include "separation/ChildProcess.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class SeparationEngine;

/// One separation from request to tracks: discovery and backend check, the temporary script,
/// the child process and its output, the exit status, the tracks. Main thread only.
class SeparationRunner
{
public:
    explicit SeparationRunner(SeparationEngine& engine);

    /// See `SeparationEngine::run`.
    QCoro::Task<StemTrackList> run(SeparationRequest request);
    /// Launches the interpreter with `arguments`, reads its output into the engine until it
    /// exits and resolves with the announced files. A launch failure or a non-zero exit (not
    /// after a cancel, not after an "error" message) fails the stage.
    QCoro::Task<QList<QUrl>> runProcess(QString python, QStringList arguments,
        QString launchFailureText = QStringLiteral("Could not launch Python: "));
    /// A run with the built-in program instead of an interpreter; the rest as `run`.
    QCoro::Task<StemTrackList> runBuiltIn(SeparationRequest request);

    /// The failure text when no interpreter was found.
    static QString noPythonText();
    /// The failure text when the interpreter has no backend.
    static QString noBackendText(const QString& python);
    /// The pip command that matches an interpreter path ("python3.12" becomes "pip3.12").
    static QString pipCommand(const QString& python);
    /// The run's sub-folder of the output folder: the request's folder name, or else
    /// "VELA Divud — " + input name without extension.
    static QString outputDirectory(const SeparationRequest& request);
    /// The script's command line after the interpreter.
    static QStringList scriptArguments(const QString& scriptPath, const SeparationRequest& request,
        const QString& outputDirectory, const QString& backend, const QString& model);
    /// The script text that is written to the temporary file.
    static QByteArray scriptText();
    /// The failure text of a child that ended with a non-zero status or was killed by a signal.
    static QString exitText(const ChildProcess::Exit& exit);
    /// Why the run must not write into the song folder `folder` (not a folder; owned, or linked
    /// to, by another user), or nothing.
    static std::optional<QString> songFolderRefusal(const QString& folder);

private:
    /// A built-in run handed to the kept program (started, or started anew for another model or
    /// other stems); resolves with the song's announced files.
    QCoro::Task<QList<QUrl>> runInSession(
        QString program, SeparationRequest request, QString outputDir, QString model);
    /// The end every run shares once its child is done: cancelled, failed, or the tracks of
    /// `urls` with the complete stage.
    StemTrackList finishRun(const QList<QUrl>& urls);

    SeparationEngine& m_engine;
    // Handed from `run` to the next `runProcess`: where announced files must lie, and the run's
    // private temporary folder (set for a Python run only).
    QString m_outputFolder;
    QString m_temporaryFolder;
    // The song folder this run created, removed again when the run ends without stems.
    QString m_madeFolder;
};
