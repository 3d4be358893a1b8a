// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/MixSettings.h"
#include "app/NoDialogs.h"
#include "audio/MixExportOptions.h"

#include <QFile>
#include <QHash>
#include <QObject>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

class AppState;
class AudioEngine;
class QSocketNotifier;
class SeparationEngine;

/// What a headless command needs around the application state: the user's settings (copied, so a
/// command never changes them), no dialogs, the audio engine on the null output, the engine's log
/// on standard error or in a file, a status line on a terminal, and Ctrl-C as the cancel button.
class CliSession : public QObject
{
    Q_OBJECT

public:
    CliSession();
    ~CliSession() override;

    AppState& state() { return *m_state; }

    /// Sends log entries to `file` when given, else to standard error unless `quiet` or on a
    /// terminal (where the status line stands in for it). False when the file cannot be written.
    bool openLog(const std::optional<QString>& file, bool quiet);
    /// Sends another engine's log to the same place (the state's own engine is followed already).
    void followLog(SeparationEngine* engine);
    /// Puts `prefix` before each following log entry of `engine` (the song it works on).
    void setLogPrefix(SeparationEngine* engine, const QString& prefix) { m_logPrefixes[engine] = prefix; }
    /// True when the log goes to standard error (then a plain status would repeat it).
    bool logsToStderr() const { return m_logToStderr; }
    /// Shows the stage and a progress bar on standard error while the run goes on.
    void showProgress(bool enabled);
    /// Ends the status line.
    void finishProgress();
    /// Ctrl-C (SIGINT) and SIGTERM cancel the run as the cancel button does.
    void cancelOnInterrupt();
    bool wasInterrupted() const { return m_interrupted; }

Q_SIGNALS:
    /// Ctrl-C or SIGTERM arrived (the state's own run is already cancelled).
    void interrupted();

public:
    /// Applies the mute, solo and volume choices to the loaded tracks and exports their audible
    /// mix to `file`, as the export button does. Prints the file's path and returns 0, or prints
    /// the failure and returns 1. `options` give its tempo, key and range.
    int exportMix(const MixSettings& mix, const QString& file, const MixExportOptions& options = {});

private:
    void writeLogEntry(const QString& entry);
    void redrawStatus();

    QTemporaryDir m_settingsFolder;
    std::unique_ptr<QSettings> m_settings;
    NoDialogs m_dialogs;
    AudioEngine* m_audioEngine = nullptr;
    std::unique_ptr<AppState> m_state;
    QFile m_logFile;
    QHash<const SeparationEngine*, QString> m_logPrefixes;
    bool m_logToStderr = false;
    bool m_statusOnTerminal = false;
    bool m_statusPlain = false;
    QString m_lastStatus;
    QSocketNotifier* m_interruptNotifier = nullptr;
    bool m_interrupted = false;
};
