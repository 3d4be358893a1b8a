// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

/// `probe [--json] FILE...`: prints the input-file facts of each file.
int runProbeCommand(QStringList args);
