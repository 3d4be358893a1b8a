// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

/// "models [list|download NAME|remove NAME]": the built-in engine's models. Returns the exit status.
int runModelsCommand(const QStringList& args);
/// Prints where the built-in engine is and which models are downloaded; false when the
/// program is missing.
bool printBuiltInEngine();
