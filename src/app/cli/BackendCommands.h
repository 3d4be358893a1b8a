// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

/// `backends [--python PATH]`: interpreter discovery and the backend check, printing each log
/// entry as it is written. Exit status 0 when a backend is available, 1 when none (or no
/// interpreter) was found, 2 for a usage error, 130 when interrupted.
int runBackendsCommand(const QStringList& args);

/// `install-backend [--base-python PATH]`: the private environment with Demucs, printing each log
/// entry (pip's output included) as it is written. Exit status 0 on success, 1 on failure, 2 for
/// a usage error, 130 when interrupted.
int runInstallBackendCommand(const QStringList& args);
