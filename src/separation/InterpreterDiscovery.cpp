// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/InterpreterDiscovery.h"

#include "separation/SeparationEngine.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

// Every coroutine here keeps a guard on the engine: a probe may finish after the engine (and
// with it this object) is gone, and then the coroutine must end without touching either.
// Futures are named before they are awaited: GCC 12 mishandles temporaries that live across a
// suspension point.

InterpreterDiscovery::InterpreterDiscovery(SeparationEngine& engine)
    : m_engine(engine)
{
}

// A folder fails even with its execute bit set, and a missing path fails as well.
bool InterpreterDiscovery::isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Bundles the shell settings and the engine's abandoned flag into one value. Probes on pool
// threads receive it by copy.
InterpreterProbes::Context InterpreterDiscovery::probeContext() const
{
    const EngineEnvironment& environment = m_engine.environment();
    return InterpreterProbes::Context {environment.loginShells, environment.homeDirectory,
        environment.userName, environment.loginShellTimeout, m_engine.m_abandoned};
}

// The timeout is shown in whole seconds when it divides evenly, and in milliseconds otherwise:
// 30000 gives "30 s", 2500 gives "2500 ms". Each stopped shell gets one line.
void InterpreterDiscovery::logStoppedShells(const QStringList& shells)
{
    const qint64 limit = m_engine.environment().loginShellTimeout.count();
    const QString duration = limit % 1000 == 0 ? QString::number(limit / 1000) + QStringLiteral(" s")
                                               : QString::number(limit) + QStringLiteral(" ms");
    for (const QString& shell : shells) {
        m_engine.appendLog(QStringLiteral("  Login shell ") + shell
            + QStringLiteral(" did not finish within ") + duration + QStringLiteral(" — stopped"));
    }
}

// Tries, in order: the configured override, the cached path, the candidates that import a backend,
// login-shell resolution, the first executable candidate without a backend check, then the shells'
// lookup of "python3". It returns nullopt when all of these fail. Each success except the cached
// one caches its path, so a later call stops at the cached step.
QCoro::Task<std::optional<QString>> InterpreterDiscovery::findPython()
{
    SeparationEngine& engine = m_engine;
    const QPointer<SeparationEngine> guard(&engine);
    const InterpreterProbes::Context context = probeContext();

    const std::optional<QString> override = engine.pythonOverridePath();
    // An override that is empty or not an executable file is skipped silently, and the search goes
    // on.
    if (override && !override->isEmpty() && isExecutableFile(*override)) {
        engine.appendLog(QStringLiteral("Using configured Python: ") + *override);
        engine.setCachedPythonPath(*override);
        co_return *override;
    }
    // The cached path is returned without checking it again.
    if (const std::optional<QString> cached = engine.cachedPythonPath())
        co_return cached;

    engine.appendLog(QStringLiteral("Scanning for Python + AI backend..."));
    const QStringList candidates = engine.environment().pythonCandidates;
    // Candidates are probed one at a time in list order, and the first usable one ends the scan,
    // so later candidates are never probed.
    for (const QString& candidate : candidates) {
        if (!isExecutableFile(candidate))
            continue;
        engine.appendLog(QStringLiteral("  Checking ") + candidate);
        const QFuture<bool> probe = QtConcurrent::run(&engine.m_probePool,
            [candidate, context] { return InterpreterProbes::hasAnyBackend(candidate, context); });
        const bool usable = co_await probe;
        // The engine may have been destroyed while the probe ran; then nothing of it or of this
        // object is touched.
        if (!guard)
            co_return std::nullopt;
        if (usable) {
            engine.setCachedPythonPath(candidate);
            engine.appendLog(QStringLiteral("  ✓ Using ") + candidate);
            co_return candidate;
        }
    }

    // Reached only when no listed candidate imports a backend.
    engine.appendLog(QStringLiteral("  Trying login-shell resolution (conda/pyenv/Homebrew)..."));
    const QFuture<InterpreterProbes::ShellAnswer> shellProbe = QtConcurrent::run(
        &engine.m_probePool, [context] { return InterpreterProbes::loginShellPython(context); });
    const InterpreterProbes::ShellAnswer shellPython = co_await shellProbe;
    if (!guard)
        co_return std::nullopt;
    // Shells that timed out are logged even when another shell found an interpreter.
    logStoppedShells(shellPython.timedOutShells);
    if (shellPython.path) {
        engine.setCachedPythonPath(shellPython.path);
        engine.appendLog(QStringLiteral("  ✓ Found via login shell: ") + *shellPython.path);
        co_return shellPython.path;
    }

    engine.appendLog(QStringLiteral("  No Python with backends found. Trying any Python..."));
    // A second pass over the same list takes the first executable candidate without checking
    // backends. A login-shell answer is therefore preferred over this pass.
    for (const QString& candidate : candidates) {
        if (!isExecutableFile(candidate))
            continue;
        engine.setCachedPythonPath(candidate);
        engine.appendLog(QStringLiteral("  Falling back to ") + candidate
            + QStringLiteral(" — install spleeter or demucs in it"));
        co_return candidate;
    }

    // Reached only when no listed candidate is an executable file at all.
    const QFuture<InterpreterProbes::ShellAnswer> whichProbe = QtConcurrent::run(&engine.m_probePool,
        [context] { return InterpreterProbes::shellWhich(QStringLiteral("python3"), context); });
    const InterpreterProbes::ShellAnswer which = co_await whichProbe;
    if (!guard)
        co_return std::nullopt;
    logStoppedShells(which.timedOutShells);
    if (which.path) {
        engine.setCachedPythonPath(which.path);
        engine.appendLog(QStringLiteral("  Shell Python: ") + *which.path
            + QStringLiteral(" — install spleeter or demucs in it"));
        co_return which.path;
    }
    co_return std::nullopt;
}

// Each available backend gets one line, marked when it also appears in the issues. Each known
// backend missing from the available ones gets an install hint. If the engine goes away during the
// probe, an empty result is returned.
QCoro::Task<BackendCheck> InterpreterDiscovery::checkBackends(QString python)
{
    SeparationEngine& engine = m_engine;
    const QPointer<SeparationEngine> guard(&engine);
    const InterpreterProbes::Context context = probeContext();

    engine.appendLog(QStringLiteral("Checking backends with ") + python + QStringLiteral("..."));
    const QFuture<BackendCheck> probe = QtConcurrent::run(&engine.m_probePool,
        [python, context] { return InterpreterProbes::importBackends(python, context); });
    const BackendCheck check = co_await probe;
    if (!guard)
        co_return BackendCheck();
    for (const QString& name : check.available) {
        if (check.issues.contains(name))
            engine.appendLog(QStringLiteral("  ") + name
                + QStringLiteral(": installed but has dependency issues — will try anyway"));
        else
            engine.appendLog(QStringLiteral("  ") + name + QStringLiteral(": ✓ OK"));
    }
    // Walking the fixed name list keeps the hints in one order, whatever the probe reported.
    for (const QString& name : InterpreterProbes::backendNames()) {
        if (!check.available.contains(name))
            engine.appendLog(
                QStringLiteral("  ") + name + QStringLiteral(": not installed → pip3 install ") + name);
    }
    co_return check;
}

// Candidates are only checked for being executable files, with no probe, and the result is not
// cached. The shells are asked only when no candidate exists.
QCoro::Task<std::optional<QString>> InterpreterDiscovery::findBasePython()
{
    SeparationEngine& engine = m_engine;
    const QPointer<SeparationEngine> guard(&engine);
    for (const QString& candidate : engine.environment().basePythonCandidates) {
        if (isExecutableFile(candidate))
            co_return candidate;
    }
    const InterpreterProbes::Context context = probeContext();
    const QFuture<InterpreterProbes::ShellAnswer> whichProbe = QtConcurrent::run(&engine.m_probePool,
        [context] { return InterpreterProbes::shellWhich(QStringLiteral("python3"), context); });
    const InterpreterProbes::ShellAnswer which = co_await whichProbe;
    if (!guard)
        co_return std::nullopt;
    logStoppedShells(which.timedOutShells);
    co_return which.path;
}
