// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/DecodedStem.h"

/// The engine's record of one loaded stem: its decoded audio, the gain last applied to it, and
/// where it sits in the mixer's stem set. Main thread only.
struct StemNode
{
    DecodedStemPtr buffer;
    float effectiveVolume = 1.0f;
    int mixerIndex = -1;
};
