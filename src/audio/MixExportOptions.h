// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/TimeStretchStage.h"

#include <optional>

/// How an exported mix follows what the user practises: at another tempo, in another key, and
/// only a part of the song. The defaults export the whole song as it is. A plain value.
struct MixExportOptions
{
    /// Fraction of the original speed (0.5 to 1.5 where users choose it).
    double tempo = 1.0;
    /// Transpose, −12 to 12.
    int semitones = 0;
    /// The part of the song exported, in song seconds; from the start and to the end when unset.
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;

    bool isStretched() const { return !TimeStretchStage::isNeutral(tempo, semitones); }
};
