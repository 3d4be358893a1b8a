// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <optional>

/// What a stem file holds, as the probe shows it.
struct StemFileFacts
{
    QString codec; ///< the codec of the stems as FFmpeg names it, e.g. "aac", "alac"
    QStringList names; ///< the four stems' names: from the file's metadata, else drums, bass, other, vocals
    QStringList colors; ///< "#RRGGBB" from the metadata; empty without it
    bool hasMetadata = false; ///< whether a readable `stem` box was found under moov/udta
};

/// Reads stem files, ours and any other writer's: an MPEG-4 file whose first audio track is the
/// master and the next four the stems drums, bass, other, vocals. Blocking; any thread.
class StemFileReader
{
public:
    /// Whether the name ends in ".stem.m4a" or ".stem.mp4", in any case.
    static bool hasStemFileName(const QString& path);

    /// The facts of a stem file; nothing when the file is not an MPEG-4 file with at least five
    /// audio tracks.
    static std::optional<StemFileFacts> inspect(const QUrl& url);

    /// Decodes the four stems into 32-bit float WAV files in `folder`, named after their slot
    /// (drums.wav, bass.wav, other.wav, vocals.wav), at their own rate and channel count. Returns
    /// their URLs in slot order. Throws `AudioEngineError`: fileNotFound, unsupportedFormat (not
    /// a stem file or not decodable), platformError (a write error), exportFailed("Cancelled")
    /// when `cancelled` became true.
    static QList<QUrl> extractStems(
        const QUrl& url, const QString& folder, const std::atomic<bool>* cancelled = nullptr);
};
