// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

/// `mix STEM.wav...|FOLDER -o FILE.wav [...]`: re-mixes stems separated earlier.
int runMixCommand(const QStringList& args);
