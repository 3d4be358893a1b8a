// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

class SeparationEngine;

/// Creates the private Python environment and installs Demucs into it with pip, reporting
/// through the engine's stage and log. Main thread only.
class EnvironmentInstaller
{
public:
    explicit EnvironmentInstaller(SeparationEngine& engine);

    /// See `SeparationEngine::installDemucs`.
    QCoro::Task<bool> installDemucs();

    /// The packages pip installs, in order.
    static QStringList packages();
    /// pip's command line: "install" and the packages.
    static QStringList pipArguments();

private:
    QCoro::Task<bool> runPip(QString pip);

    SeparationEngine& m_engine;
};
