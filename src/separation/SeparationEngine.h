// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/SeparationRequest.h"
#include "model/StemFormat.h"
#include "model/StemTrack.h"
#include "separation/BackendCheck.h"
#include "separation/BuiltInSeparator.h"
#include "separation/EngineEnvironment.h"
#include "separation/EngineLog.h"
#include "separation/RecipeChoice.h"
#include "separation/SeparationStage.h"
#include "separation/StemFrames.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>

class ChildProcess;
class EnvironmentInstaller;
class InterpreterDiscovery;
class SeparationRunner;
class SeparatorSession;

/// Runs separations as a child process of the user's Python, finds that interpreter, installs a
/// private environment on request, and keeps the stage and log the interface shows.
/// Lives on the main thread; every method is called there and every signal is emitted there.
/// Failures never throw: they end in the `failed` stage with a readable text.
class SeparationEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SeparationStage stage READ stage WRITE setStage NOTIFY stageChanged)
    Q_PROPERTY(QString currentModel READ currentModel WRITE setCurrentModel NOTIFY currentModelChanged)
    Q_PROPERTY(double progressValue READ progressValue WRITE setProgressValue NOTIFY progressValueChanged)
    Q_PROPERTY(QStringList logMessages READ logMessages NOTIFY logMessagesChanged)
    Q_PROPERTY(bool isInstallingBackend READ isInstallingBackend NOTIFY isInstallingBackendChanged)

public:
    /// An engine working with the current user's real folders and interpreters.
    explicit SeparationEngine(QObject* parent = nullptr);
    /// An engine working with the given folders, interpreter lists and login shells.
    explicit SeparationEngine(EngineEnvironment environment, QObject* parent = nullptr);
    /// Stops probes still running in the background.
    ~SeparationEngine() override;

    /// The folders, interpreter lists and login shells this engine works with. Any thread.
    const EngineEnvironment& environment() const { return m_environment; }

    /// The stage of the current or last run. Main thread.
    const SeparationStage& stage() const { return m_stage; }
    /// Every assignment appends the stage's banner to the log; `stageChanged` only on a change.
    /// Main thread.
    void setStage(const SeparationStage& stage);

    /// The model chosen for the run, or the one named by the script's last "stage" message.
    /// Main thread; the setter notifies only on a change.
    const QString& currentModel() const { return m_currentModel; }
    void setCurrentModel(const QString& model);

    /// The last progress fraction the script reported; not reset between runs. Main thread;
    /// the setter notifies only on a change.
    double progressValue() const { return m_progressValue; }
    void setProgressValue(double value);

    /// The log, oldest first, at most 500 entries of "[" + local time + "] " + text. Main thread.
    QStringList logMessages() const { return m_log.entries(); }
    /// Number of entries in the log. Main thread.
    qsizetype logSize() const { return m_log.size(); }
    /// Appends one timestamped entry, dropping the oldest past 500. Main thread.
    void appendLog(const QString& text);
    /// Empties the log (the log window's "clear"). Main thread.
    void clearLog();
    /// Passes on what the running child said about its stem files (see the signals of the same
    /// names). Main thread.
    void noteStemFrames(const StemFrames& frames) { Q_EMIT stemFramesWritten(frames); }
    void noteStemDone(const QString& path) { Q_EMIT stemFileWritten(path); }

    /// True from the start of an installation until it ends, whatever the outcome. Main thread.
    bool isInstallingBackend() const { return m_isInstallingBackend; }

    /// The interpreter chosen in the settings. Main thread.
    const std::optional<QString>& pythonOverridePath() const { return m_pythonOverridePath; }
    /// An empty path is stored as absent. Always forgets the remembered interpreter, so that
    /// the next run searches again. Main thread.
    void setPythonOverridePath(std::optional<QString> path);

    /// The format the next runs write their stems in. Main thread.
    StemFormat stemFormat() const { return m_stemFormat; }
    void setStemFormat(StemFormat format) { m_stemFormat = format; }
    /// The built-in engine's number format for the model's matrix work: "auto", "float32" or
    /// "bfloat16" (its --precision). Main thread.
    const QString& precision() const { return m_precision; }
    void setPrecision(const QString& precision) { m_precision = precision; }

    /// The interpreter found by the last successful discovery or installation; used by the next
    /// run without searching. Main thread.
    const std::optional<QString>& cachedPythonPath() const { return m_cachedPythonPath; }
    void setCachedPythonPath(std::optional<QString> path);

    /// The engine runs use: the built-in program or the user's Python (an engine made without
    /// settings uses Python; the application's default is the built-in one); and the built-in
    /// engine's quality. Main thread.
    SeparationEngineKind engineKind() const { return m_engineKind; }
    void setEngineKind(SeparationEngineKind kind) { m_engineKind = kind; }
    SeparationQuality quality() const { return m_quality; }
    void setQuality(SeparationQuality quality) { m_quality = quality; }
    /// Per stem, the model or ensemble ("A+B", "A:2+B") runs use instead of the recipe's (the
    /// application sets the Settings' choices only for Best). Main thread.
    const QMap<QString, QString>& modelChoices() const { return m_modelChoices; }
    void setModelChoices(QMap<QString, QString> choices) { m_modelChoices = std::move(choices); }
    /// The quality with the model choices that apply to it (malformed ones dropped). Main thread.
    RecipeChoice recipeChoice() const;
    /// What the current (or last) built-in run was planned as, for the song's record: the
    /// recipe key (BuiltInSeparator::recipeKey) and every model it uses. Main thread.
    const QString& runRecipe() const { return m_runRecipe; }
    const QStringList& runModels() const { return m_runModels; }
    /// Per parent stem, the sub-stems of the current or last built-in run that sum to it: the
    /// mixer plays them in its place. Empty for other runs.
    const QHash<QString, QStringList>& runPartitions() const { return m_runPartitions; }
    /// Where the Python engine runs the model: "auto" (a GPU when torch has one), "cpu" or
    /// "cuda". Main thread.
    const QString& device() const { return m_device; }
    /// Anything but "cpu" or "cuda" is stored as "auto". Main thread.
    void setDevice(const QString& device);
    /// The values `setDevice` keeps, in the order the settings offer them.
    static QStringList devices();

    /// Keeps the built-in program running from one run to the next with the same model and
    /// stems, so that a batch of songs loads the model once; false (the default) stops it once
    /// idle, and every run starts the program anew. Main thread.
    bool keepsSeparatorRunning() const { return m_keepsSeparatorRunning; }
    void setKeepsSeparatorRunning(bool keep);

    /// True once `cancel()` was called, until the next run starts. Main thread.
    bool isCancelling() const { return m_isCancelling; }

    /// Separates the request's input file into stem files and returns their tracks, sorted for
    /// the mixer; the list is empty when the run fails or is cancelled (see `stage`). One run at
    /// a time: the caller must not start a second one, nor one during an installation.
    /// Main thread; resumes on the main thread.
    QCoro::Task<StemTrackList> run(SeparationRequest request);

    /// Asks the running child and everything it started to stop (SIGTERM to its process group,
    /// SIGKILL after the grace period) and sets the stage to `cancelled`. A cancel before the
    /// child is launched ends the run without launching it. Main thread.
    void cancel();

    /// Creates the private environment and installs Demucs into it with pip, streaming pip's
    /// output into the log. Returns true on success (the new interpreter is then remembered),
    /// false on failure, and false at once when an installation is already running.
    /// Main thread; resumes on the main thread.
    QCoro::Task<bool> installDemucs();

    /// Interpreter discovery: the configured, remembered or first suitable interpreter, logging
    /// each step; nothing when there is none. Main thread; probes run in the background.
    QCoro::Task<std::optional<QString>> findPython();
    /// Which backends the interpreter can import, logging one line per backend.
    /// Main thread; the probe runs in the background.
    QCoro::Task<BackendCheck> checkBackends(QString python);

Q_SIGNALS:
    void stageChanged();
    void currentModelChanged();
    void progressValueChanged();
    /// Emitted after every append and every clear.
    void logMessagesChanged();
    /// One new entry, as appended (for views and the command line that follow the log).
    void logAppended(const QString& entry);
    void logCleared();
    void isInstallingBackendChanged();
    /// A stem of the running separation grew: its first frames can be played while it is
    /// written. Only the built-in engine says so; files outside the run's folder never get here.
    void stemFramesWritten(const StemFrames& frames);
    /// A stem file of the running separation is finished and in place.
    void stemFileWritten(const QString& path);

private:
    friend class EnvironmentInstaller;
    friend class InterpreterDiscovery;
    friend class SeparationRunner;

    void setInstallingBackend(bool installing);

    EngineEnvironment m_environment;
    SeparationStage m_stage;
    QString m_currentModel;
    double m_progressValue = 0.0;
    EngineLog m_log;
    bool m_isInstallingBackend = false;
    std::optional<QString> m_pythonOverridePath;
    StemFormat m_stemFormat = StemFormat::wav16;
    QString m_precision = QStringLiteral("auto");
    QPointer<ChildProcess> m_currentProcess;
    bool m_isCancelling = false;
    bool m_keepsSeparatorRunning = false;
    // The kept program; a child object, so it goes after anything waiting on the engine knows.
    QPointer<SeparatorSession> m_session;
    SeparationEngineKind m_engineKind = SeparationEngineKind::python;
    SeparationQuality m_quality = SeparationQuality::standard;
    QMap<QString, QString> m_modelChoices;
    QString m_runRecipe;
    QStringList m_runModels;
    QHash<QString, QStringList> m_runPartitions;
    std::optional<QString> m_cachedPythonPath;
    QString m_device = QStringLiteral("auto");

    // Probes get their own threads, so a slow one never starves the shared pool, and are told
    // to stop when the engine goes away.
    std::shared_ptr<std::atomic_bool> m_abandoned;
    QThreadPool m_probePool;
    std::unique_ptr<InterpreterDiscovery> m_discovery;
    std::unique_ptr<SeparationRunner> m_runner;
    std::unique_ptr<EnvironmentInstaller> m_installer;
};
