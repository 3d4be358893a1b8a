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
        return QStringLiteral("Auto-detect: checks managed venv → Homebrew → conda → system");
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
    return {
        QStringLiteral("/opt/homebrew/bin/python3"),
        QStringLiteral("/opt/homebrew/bin/python3.13"),
        QStringLiteral("/opt/homebrew/bin/python3.12"),
        QStringLiteral("/opt/homebrew/bin/python3.11"),
        QStringLiteral("/usr/local/bin/python3"),
        QStringLiteral("/usr/bin/python3"),
        home + QStringLiteral("/miniconda3/bin/python3"),
        home + QStringLiteral("/opt/anaconda3/bin/python3"),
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
