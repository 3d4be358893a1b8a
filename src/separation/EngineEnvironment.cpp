// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/EngineEnvironment.h"

#include "separation/BuiltInSeparator.h"

#include <QDir>
#include <QStandardPaths>
#include <pwd.h>
#include <unistd.h>

namespace {

// Prefers the password database entry for the real user id, so the name does not depend on the
// environment. It falls back to USER only when the lookup finds no entry or the entry has no name.
QString loginName()
{
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

// The private environment's folder is computed before the candidates because the first interpreter
// candidate is built from it. modelsDirectory is left empty, so the separator keeps its own
// default.
EngineEnvironment EngineEnvironment::forCurrentUser()
{
    EngineEnvironment environment;
    environment.temporaryDirectory = QDir::tempPath();
    environment.venvDirectory = defaultVenvDirectory();
    environment.homeDirectory = QDir::homePath();
    environment.userName = loginName();
    environment.pythonCandidates
        = defaultPythonCandidates(environment.venvDirectory, environment.homeDirectory);
    environment.basePythonCandidates = defaultBasePythonCandidates(environment.homeDirectory);
    environment.loginShells = defaultLoginShells();
    environment.separatorProgram = BuiltInSeparator::findProgram();
    return environment;
}

QString EngineEnvironment::defaultVenvDirectory()
{
    // Computed once and kept for the life of the process, as discovery and the installer must
    // agree on it.
    static const QString directory = [] {
        // An empty writable location means none was reported; the usual data folder under the home
        // directory is used in its place.
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.local/share");
        return base + QStringLiteral("/VELA Divud/venv");
    }();
    return directory;
}

// The private environment's interpreter comes first, so one made by the installer wins over every
// other interpreter. Within one folder the versioned names come before the unversioned one, newest
// first. The system interpreter in /usr/bin is the last resort.
QStringList EngineEnvironment::defaultPythonCandidates(
    const QString& venvDirectory, const QString& homeDirectory)
{
    return {
        venvDirectory + QStringLiteral("/bin/python3"),
        QStringLiteral("/opt/homebrew/bin/python3.13"),
        QStringLiteral("/opt/homebrew/bin/python3.12"),
        QStringLiteral("/opt/homebrew/bin/python3.11"),
        QStringLiteral("/opt/homebrew/bin/python3.10"),
        QStringLiteral("/opt/homebrew/bin/python3"),
        QStringLiteral("/usr/local/bin/python3"),
        homeDirectory + QStringLiteral("/opt/anaconda3/bin/python3"),
        homeDirectory + QStringLiteral("/miniconda3/bin/python3"),
        homeDirectory + QStringLiteral("/opt/miniconda3/bin/python3"),
        homeDirectory + QStringLiteral("/anaconda3/bin/python3"),
        homeDirectory + QStringLiteral("/.pyenv/shims/python3"),
        QStringLiteral("/usr/bin/python3"),
    };
}

// Leaves out the private environment, since that is what gets built from one of these. It also has
// fewer home-folder locations than discovery, and two of them are in a different order.
QStringList EngineEnvironment::defaultBasePythonCandidates(const QString& homeDirectory)
{
    return {
        QStringLiteral("/opt/homebrew/bin/python3.13"),
        QStringLiteral("/opt/homebrew/bin/python3.12"),
        QStringLiteral("/opt/homebrew/bin/python3.11"),
        QStringLiteral("/opt/homebrew/bin/python3.10"),
        QStringLiteral("/opt/homebrew/bin/python3"),
        QStringLiteral("/usr/local/bin/python3"),
        homeDirectory + QStringLiteral("/miniconda3/bin/python3"),
        homeDirectory + QStringLiteral("/opt/anaconda3/bin/python3"),
        QStringLiteral("/usr/bin/python3"),
    };
}

// Both are absolute paths, so finding them depends on no search path.
QStringList EngineEnvironment::defaultLoginShells()
{
    return {QStringLiteral("/bin/zsh"), QStringLiteral("/bin/bash")};
}
