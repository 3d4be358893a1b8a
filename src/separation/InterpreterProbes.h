// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/BackendCheck.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

/// The blocking probes of interpreter discovery and of the installer. Each starts a child
/// process and waits for it, so they run on background threads only, never on the main thread.
/// A probe that cannot be launched counts as failed (non-zero status, no output).
class InterpreterProbes
{
public:
    /// What every probe needs; copied into the background task.
    struct Context
    {
        QStringList loginShells;
        QString homeDirectory;
        QString userName;
        std::chrono::milliseconds loginShellTimeout {std::chrono::seconds(30)};
        /// Set when the engine goes away: running probes are killed and report failure.
        std::shared_ptr<const std::atomic_bool> abandoned;
    };

    /// The answer of the login shells, with the shells that were stopped for taking too long.
    struct ShellAnswer
    {
        std::optional<QString> path;
        QStringList timedOutShells;
    };

    /// "spleeter" and "demucs", in the order they are tried and reported.
    static const QStringList& backendNames();

    /// The seven-line script a login shell runs to find a "python3" that imports a backend.
    static QString loginShellScript();

    /// True when the interpreter imports spleeter or, failing that, demucs. Background thread.
    static bool hasAnyBackend(const QString& python, const Context& context);
    /// The first login shell whose whole trimmed output is an absolute path. Background thread.
    static ShellAnswer loginShellPython(const Context& context);
    /// The first line starting with "/" that a login shell's `which name` prints. Background thread.
    static ShellAnswer shellWhich(const QString& name, const Context& context);
    /// Imports each backend in turn and sorts the results. Background thread.
    static BackendCheck importBackends(const QString& python, const Context& context);
    /// Runs `base -m venv directory`; true when it exits with status 0. Background thread.
    static bool createVirtualEnvironment(
        const QString& base, const QString& directory, const Context& context);
};
