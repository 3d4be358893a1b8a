// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

/// Where the separation engine looks for interpreters and where it writes: the user's real
/// locations by default; tests point every one of them at folders and fakes of their own.
/// A plain value; any thread.
struct EngineEnvironment
{
    /// Folder for the temporary separation script.
    QString temporaryDirectory;
    /// The private environment made by the installer ("…/VELA Divud/venv").
    QString venvDirectory;
    /// The user's home folder and login name (the login shells' whole environment).
    QString homeDirectory;
    QString userName;
    /// Interpreters tried by discovery, in order.
    QStringList pythonCandidates;
    /// Interpreters the installer may build the private environment from, in order.
    QStringList basePythonCandidates;
    /// Login shells asked to resolve "python3", in order.
    QStringList loginShells;
    /// A login shell runs the user's start-up files, which could wait for something that never
    /// comes; after this long it is stopped and counts as having found nothing.
    std::chrono::milliseconds loginShellTimeout {std::chrono::seconds(30)};
    /// After a cancel, the child's process group gets this long to exit before it is killed.
    std::chrono::milliseconds cancelGracePeriod {std::chrono::seconds(3)};

    /// The built-in separator program (empty when it was not found) and the folder it keeps
    /// its models in (empty: its own default).
    QString separatorProgram;
    QString modelsDirectory;

    /// The real locations of the current user.
    static EngineEnvironment forCurrentUser();

    /// The per-user data folder + "VELA Divud/venv".
    static QString defaultVenvDirectory();
    /// The thirteen interpreter locations discovery tries, for a private environment and a home.
    static QStringList defaultPythonCandidates(const QString& venvDirectory, const QString& homeDirectory);
    /// The nine interpreter locations the installer tries, for a home.
    static QStringList defaultBasePythonCandidates(const QString& homeDirectory);
    /// "/bin/zsh" and "/bin/bash".
    static QStringList defaultLoginShells();
};
