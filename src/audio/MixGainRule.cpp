// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MixGainRule.h"

#include <algorithm>

bool MixGainRule::anySoloed(const StemTrackList& tracks)
{
    // Null entries count as not soloed.
    return std::any_of(
        tracks.begin(), tracks.end(), [](const StemTrackPtr& t) { return t && t->isSoloed(); });
}

float MixGainRule::gain(const StemTrack& track, bool anySoloed)
{
    // A soloed track that is also muted still gets 0 below, so mute wins over solo.
    if (anySoloed && !track.isSoloed())
        return 0.0f;
    return track.isMuted() ? 0.0f : float(track.volume());
}
