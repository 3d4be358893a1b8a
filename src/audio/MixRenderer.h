// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/MixExportOptions.h"

#include <QList>
#include <QUrl>

/// One stem of a mix: its file and the gain it is mixed at.
struct MixItem
{
    QUrl fileURL;
    float gain = 0.0f;
};

/// Renders the audible mix of stem files into a 24-bit PCM file, mixed as playback mixes.
///
/// Items with a gain above 0 are mixed in list order; the first of them sets the rate, and the
/// widest sets the channel count. A stem at another rate is converted to it (as playback
/// converts it). The mix is `durationSeconds` long at that rate: shorter stems leave silence,
/// longer ones are cut. Frame i of every stem is added, times its gain, to frame i of the mix:
/// a mono stem into every channel, otherwise channel c into channel c. Samples are rounded to
/// 24 bits and clipped at full scale. The container is the one the destination's extension
/// names (.wav, .aiff, .aif, .flac); any other name gets ".wav" appended. The stems are streamed
/// in blocks, so memory stays small whatever their length.
///
/// The file is written beside the destination under a temporary name and renamed into place
/// only when complete: a failure leaves an existing file as it was and no partial file behind.
///
/// `options` narrow the mix to a range of the song (frames round(start × rate) up to
/// round(end × rate), exactly the frames the whole mix has there) and play it at another tempo
/// or in another key through the stretcher playback uses. Without them the file is the same,
/// bit for bit, as a plain export.
class MixRenderer
{
public:
    /// Blocking; any thread but the main one. Throws `AudioEngineError`: fileNotFound,
    /// platformError (a read or write error of the system) and exportFailed ("No audible tracks
    /// to export", "Could not allocate output buffer").
    /// Returns the file written (see `writtenFile`).
    static QUrl render(const QList<MixItem>& items, const QUrl& destination, double durationSeconds,
        const MixExportOptions& options = {});

    /// The file a mix asked for at `destination` is written to: the destination itself, or with
    /// ".wav" appended when its extension names no container we write.
    static QUrl writtenFile(const QUrl& destination);
};
