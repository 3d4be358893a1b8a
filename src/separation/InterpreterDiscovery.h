// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/BackendCheck.h"
#include "separation/InterpreterProbes.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class SeparationEngine;

/// Finds a Python 3 interpreter that can import a separation library, remembers it in the
/// engine and reports every step in the engine's log. Decisions and log entries happen on the
/// main thread; each probe runs on a background thread and is awaited. Main thread only.
class InterpreterDiscovery
{
public:
    explicit InterpreterDiscovery(SeparationEngine& engine);

    /// The configured, remembered or first suitable interpreter; nothing when there is none.
    QCoro::Task<std::optional<QString>> findPython();
    /// Which backends `python` imports, with one log line per backend.
    QCoro::Task<BackendCheck> checkBackends(QString python);
    /// The interpreter the installer builds the private environment from. Logs nothing but a
    /// login shell that had to be stopped.
    QCoro::Task<std::optional<QString>> findBasePython();

    static bool isExecutableFile(const QString& path);
    /// What a background probe needs to know, including the engine's "stop now" flag.
    InterpreterProbes::Context probeContext() const;

private:
    void logStoppedShells(const QStringList& shells);

    SeparationEngine& m_engine;
};
