// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/GrowingWavSource.h"
#include "audio/StemAudio.h"
#include "audio/StreamedStem.h"

class GrowingEnvelope;

/// The engine's record of one loaded stem: its audio as the mixer plays it, the gain last
/// applied to it, and where it sits in the mixer's stem set. Main thread only.
struct StemNode
{
    StemAudioPtr buffer;
    float effectiveVolume = 1.0f;
    int mixerIndex = -1;
    /// The same stem when it streams from its file (null for one in memory).
    StreamedStemPtr stream;
    /// Whether its failure was reported already.
    bool failureReported = false;
    /// The file when a separation is still writing it, and its waveform as it grows.
    std::shared_ptr<GrowingWavSource> growing;
    std::shared_ptr<GrowingEnvelope> growingEnvelope;
};
