// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/PythonPathCheck.h"

#include <QFileInfo>

PythonPathCheck::Status PythonPathCheck::status(const QString& path)
{
    if (path.isEmpty())
        return Status::autoDetect;
    return isExecutableFile(path) ? Status::valid : Status::invalid;
}

QString PythonPathCheck::statusText(Status status)
{
    switch (status) {
    case Status::autoDetect:
        return QStringLiteral("Auto-detect: checks managed venv → conda → pyenv → system");
    case Status::valid:
        return QStringLiteral("Path looks valid");
    case Status::invalid:
        break;
    }
    return QStringLiteral("Path not found or not executable");
}

bool PythonPathCheck::isExecutableFile(const QString& path)
{
    // A folder carries execute permission too, but cannot be run as an interpreter.
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isExecutable();
}

QStringList PythonPathCheck::candidates(const QString& home)
{
    // Where Python lives on a Linux desktop: the distribution's, one built by hand, the user's
    // own (pip --user, pipx), a virtual environment in the home folder, conda and pyenv.
    return {
        QStringLiteral("/usr/bin/python3"),
        QStringLiteral("/usr/local/bin/python3"),
        home + QStringLiteral("/.local/bin/python3"),
        home + QStringLiteral("/.venv/bin/python3"),
        home + QStringLiteral("/venv/bin/python3"),
        home + QStringLiteral("/miniconda3/bin/python3"),
        home + QStringLiteral("/anaconda3/bin/python3"),
        QStringLiteral("/opt/conda/bin/python3"),
        home + QStringLiteral("/.pyenv/shims/python3"),
    };
}

QString PythonPathCheck::scanReport(const QStringList& candidates)
{
    QStringList found;
    for (const QString& candidate : candidates) {
        if (isExecutableFile(candidate))
            found.append(candidate);
    }
    if (found.isEmpty())
        return QStringLiteral("No Python found in common paths.");
    return found.join(QLatin1Char('\n'));
}
