// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTextStream>

/// Prints "vela-divud-cli COMMAND: reason" and gives the usage exit status.
inline int usageError(const QString& command, const QString& reason)
{
    QTextStream(stderr) << "vela-divud-cli " << command << ": " << reason << '\n';
    return 2;
}
