// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

/// `stem-file STEM.wav...|FOLDER|SONG.stem.m4a -o SONG.stem.m4a [...]`: writes a stem file for DJ software.
int runStemFileCommand(const QStringList& args);
