// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/StemFileLayout.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>

/// The audio codec of a stem file's tracks.
enum class StemFileCodec
{
    aac, ///< AAC at 256 kbit/s
    alac, ///< lossless, 24 bits
};

/// Title and artist written into a stem file; empty ones are left out.
struct StemFileTags
{
    QString title;
    QString artist;

    /// The title and artist tags of any audio file FFmpeg opens; empty when it has none.
    static StemFileTags read(const QUrl& file);
};

/// Writes a stem file: an MPEG-4 file of five stereo 44.1 kHz tracks, the master (enabled, so
/// ordinary players play it) and the four slots drums, bass, other, vocals (disabled), plus a
/// `stem` box under moov/udta holding the slots' names and colours for DJ software.
///
/// Inputs are read with libsndfile at any rate (resampled to 44.1 kHz) and channel count (mono
/// on both sides, beyond two channels the first two). Every track is as long as the master;
/// for AAC the length is rounded up to whole 1024-sample frames with silence.
///
/// The file is written beside the destination under a temporary name and renamed into place
/// only when complete: a failure leaves an existing file as it was and no partial file behind.
class StemFileWriter
{
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kAacBitRate = 256000;

    /// Blocking; any thread but the main one. `slots` are the four slots in file order. The five
    /// tracks are encoded in parallel, one thread each. `progress` is called on the calling thread
    /// with the share written so far (0…1, in whole percents). Throws `AudioEngineError`:
    /// fileNotFound, platformError (a read or write error of the system) and exportFailed (an
    /// encoder failure, "Export cancelled" when `cancelled` became true).
    static void write(const QUrl& master, const QList<StemFileSlot>& slots, const QUrl& destination,
        StemFileCodec codec, const StemFileTags& tags, const std::atomic<bool>* cancelled = nullptr,
        const std::function<void(double)>& progress = {});
};
