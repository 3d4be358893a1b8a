// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/StemTrack.h"

/// The gain a stem plays and exports at: mute wins over solo, any solo silences every stem that
/// is not soloed, and the volume passes through unchanged. Main thread (it reads tracks).
class MixGainRule
{
public:
    /// Whether any track of the list is soloed.
    static bool anySoloed(const StemTrackList& tracks);
    /// The gain of `track` when `anySoloed` tells whether some track of its list is soloed.
    static float gain(const StemTrack& track, bool anySoloed);
};
