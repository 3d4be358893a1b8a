// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QUrl>

/// One stem of a mix: its file and the gain it is mixed at.
struct MixItem
{
    QUrl fileURL;
    float gain = 0.0f;
};

/// Renders the audible mix of stem files into a 24-bit little-endian PCM WAV file.
///
/// Items with a gain above 0 are mixed in list order; the first of them sets the rate and channel
/// count. The mix is `durationSeconds` long at that rate: shorter stems leave silence, longer
/// ones are cut. Frame i of every stem is added, times its gain, to frame i of the mix, channel
/// c to channel c for the channels both have. Samples are rounded to 24 bits and clipped at full
/// scale. The stems are streamed in blocks, so memory stays small whatever their length.
///
/// The file is written beside the destination under a temporary name and renamed into place
/// only when complete: a failure leaves an existing file as it was and no partial file behind.
class MixRenderer
{
public:
    /// Blocking; any thread but the main one. Throws `AudioEngineError`: fileNotFound,
    /// platformError (a read or write error of the system) and exportFailed ("No audible tracks
    /// to export", "Could not allocate output buffer").
    static void render(const QList<MixItem>& items, const QUrl& destination, double durationSeconds);
};
