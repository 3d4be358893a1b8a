// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

/// `separate INPUT -o FOLDER [...]`: the whole separation flow of the application, headless.
/// Exit status 0 on success, 1 when the run failed, 2 for a usage error, 130 when interrupted.
int runSeparateCommand(const QStringList& args);
