// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/SeparationEngine.h"

#include "separation/ChildProcess.h"
#include "separation/EnvironmentInstaller.h"
#include "separation/InterpreterDiscovery.h"
#include "separation/SeparationRunner.h"
#include "separation/SeparatorSession.h"
#include "separation/TemporaryLeftovers.h"

// Delegates with the current user's folders and interpreters.
SeparationEngine::SeparationEngine(QObject* parent)
    : SeparationEngine(EngineEnvironment::forCurrentUser(), parent)
{
}

// The helpers are declared after `m_abandoned` and `m_probePool`, so both are built before any
// helper receives `*this`.
SeparationEngine::SeparationEngine(EngineEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_abandoned(std::make_shared<std::atomic_bool>(false))
    , m_discovery(std::make_unique<InterpreterDiscovery>(*this))
    , m_runner(std::make_unique<SeparationRunner>(*this))
    , m_installer(std::make_unique<EnvironmentInstaller>(*this))
{
    // Probes run one after another; the second thread serves an installer probe that overlaps.
    m_probePool.setMaxThreadCount(2);
    // What runs killed outright (no chance to clean up) left in the temporary folder.
    TemporaryLeftovers::removeStale(m_environment.temporaryDirectory);
}

// The flag is raised before waiting, so probes still running can stop early; `waitForDone` then
// blocks until every pool thread has returned.
SeparationEngine::~SeparationEngine()
{
    m_abandoned->store(true);
    m_probePool.waitForDone();
}

// The banner is logged on every assignment, even when the stage is unchanged; only the signal
// depends on a change.
void SeparationEngine::setStage(const SeparationStage& stage)
{
    const bool changed = stage != m_stage;
    m_stage = stage;
    for (const QString& line : stage.bannerLines())
        appendLog(line);
    if (changed)
        Q_EMIT stageChanged();
}

void SeparationEngine::setCurrentModel(const QString& model)
{
    if (model == m_currentModel)
        return;
    m_currentModel = model;
    Q_EMIT currentModelChanged();
}

void SeparationEngine::setProgressValue(double value)
{
    if (value == m_progressValue)
        return;
    m_progressValue = value;
    Q_EMIT progressValueChanged();
}

void SeparationEngine::appendLog(const QString& text)
{
    // The log formats the entry with its timestamp, and that formatted text is what `logAppended`
    // carries.
    const QString entry = m_log.append(text);
    Q_EMIT logAppended(entry);
    Q_EMIT logMessagesChanged();
}

void SeparationEngine::clearLog()
{
    // Clearing an empty log emits nothing.
    if (m_log.isEmpty())
        return;
    m_log.clear();
    Q_EMIT logCleared();
    Q_EMIT logMessagesChanged();
}

void SeparationEngine::setDevice(const QString& device)
{
    // Any value outside `devices()`, for example "gpu" or an empty string, is stored as "auto".
    m_device = devices().contains(device) ? device : QStringLiteral("auto");
}

QStringList SeparationEngine::devices()
{
    return {QStringLiteral("auto"), QStringLiteral("cpu"), QStringLiteral("cuda")};
}

void SeparationEngine::setPythonOverridePath(std::optional<QString> path)
{
    // An empty path counts as none, and dropping the cached interpreter makes the next run search
    // again.
    if (path && path->isEmpty())
        path.reset();
    m_pythonOverridePath = std::move(path);
    m_cachedPythonPath.reset();
}

void SeparationEngine::setCachedPythonPath(std::optional<QString> path)
{
    m_cachedPythonPath = std::move(path);
}

void SeparationEngine::setInstallingBackend(bool installing)
{
    if (installing == m_isInstallingBackend)
        return;
    m_isInstallingBackend = installing;
    Q_EMIT isInstallingBackendChanged();
}

QCoro::Task<StemTrackList> SeparationEngine::run(SeparationRequest request)
{
    return m_runner->run(std::move(request));
}

void SeparationEngine::setKeepsSeparatorRunning(bool keep)
{
    m_keepsSeparatorRunning = keep;
    // Keeping the program, or having none, needs no action. Otherwise the session is closed and
    // detached from the engine. It is deleted when its process ends, or at once if it is not
    // running. Using `session` as the connection's context drops the connection if the session
    // goes first.
    if (keep || !m_session)
        return;
    // Told that no song follows, the program ends by itself once the current one is done.
    m_session->close();
    SeparatorSession* session = m_session;
    m_session = nullptr;
    connect(session->process(), &ChildProcess::ended, session, &QObject::deleteLater);
    if (!session->isRunning())
        session->deleteLater();
}

void SeparationEngine::cancel()
{
    // The flag is set first, so a run that has not yet launched its child sees it and ends without
    // launching. The stage becomes `cancelled` whether or not a process was running.
    m_isCancelling = true;
    if (m_currentProcess && !m_currentProcess->hasEnded())
        m_currentProcess->terminateGroup(m_environment.cancelGracePeriod);
    setStage(SeparationStage::cancelled());
}

QCoro::Task<bool> SeparationEngine::installDemucs()
{
    return m_installer->installDemucs();
}

QCoro::Task<std::optional<QString>> SeparationEngine::findPython()
{
    return m_discovery->findPython();
}

QCoro::Task<BackendCheck> SeparationEngine::checkBackends(QString python)
{
    return m_discovery->checkBackends(std::move(python));
}

RecipeChoice SeparationEngine::recipeChoice() const
{
    // Built fresh on each call from the current quality and per-stem choices.
    return BuiltInSeparator::recipeChoice(m_quality, m_modelChoices);
}
