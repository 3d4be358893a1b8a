// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

/// An empty folder of this user's (mode 0700) in the temporary folder that a child process
/// starts in, removed with this object. Interpreters search the folder they start in for code
/// (Python puts it first on its module path for `-c` and `-m`, and relative entries of
/// PYTHONPATH resolve against it), so a child never inherits the folder the user happens to be
/// in. Any thread.
class PrivateWorkFolder
{
public:
    PrivateWorkFolder();

    /// The folder; "/" when none could be made, which only the administrator can write to.
    QString path() const;

    /// `environment` telling Python (3.11 and newer) to put neither the script's folder nor the
    /// current one on its module path; older versions rely on the private folder alone. Not for
    /// pip, whose package builds may import from their own source folder.
    static QProcessEnvironment withSafePythonPath(QProcessEnvironment environment);

private:
    QTemporaryDir m_folder;
};
