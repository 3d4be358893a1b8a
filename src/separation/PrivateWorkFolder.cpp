// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/PrivateWorkFolder.h"

#include <QDir>

PrivateWorkFolder::PrivateWorkFolder()
    : m_folder(QDir(QDir::tempPath()).filePath(QStringLiteral("vela_child_XXXXXX")))
{
}

QString PrivateWorkFolder::path() const
{
    return m_folder.isValid() ? m_folder.path() : QStringLiteral("/");
}

QProcessEnvironment PrivateWorkFolder::withSafePythonPath(QProcessEnvironment environment)
{
    // Works on a copy and returns it; the caller's environment is unchanged.
    environment.insert(QStringLiteral("PYTHONSAFEPATH"), QStringLiteral("1"));
    return environment;
}
