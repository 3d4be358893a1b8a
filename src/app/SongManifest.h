// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/StemFormat.h"

#include <QString>
#include <QStringList>
#include <optional>

/// The record a finished separation leaves in its stem folder: the input (name, size, time), the
/// stems asked for, the engine and model, the stem files' format, and each stem file with its size. It is
/// written last, after the stems are on disk, and atomically, so a folder without a valid record is
/// unfinished whatever else it holds. Blocking file-system work; any thread.
class SongManifest
{
public:
    struct Record
    {
        QString input; ///< absolute path of the separated file
        QStringList stems; ///< the ids asked for, in request order
        QString engine; ///< "python" or "builtin"
        QString model; ///< the model the run used
        StemFormat format; ///< the format the stems were asked in
        QStringList files; ///< absolute paths of the stem files
        QString recipe = {}; ///< built-in engine: the quality and model choices in words
        QStringList models = {}; ///< built-in engine: every model the run used
    };

    /// The record's file name inside a stem folder.
    static QString fileName();

    /// The stem files of a finished separation of `input` into `folder` with exactly `stems` in
    /// `format` (and by `model`, when given; the engine that ran it does not matter): the record
    /// is a small regular file (not a link, FIFO or device; never waited for), names the same
    /// input (same name, size and modification time), and every file it lists is a regular file
    /// (not a link) right in `folder` with its recorded size. Nothing otherwise. A record from
    /// before formats could be chosen holds 16-bit WAV stems.
    static std::optional<QStringList> finishedFiles(const QString& folder, const QString& input,
        const QStringList& stems, StemFormat format, const std::optional<QString>& model = std::nullopt);

    /// Flushes the stem files to disk, then writes the record atomically into `folder`.
    /// Returns an error text, empty on success.
    static QString write(const QString& folder, const Record& record);

    /// Removes the record before a folder is worked on again, so that an interruption can never
    /// leave an old record beside new, half-written stems. False when it exists and stays.
    static bool remove(const QString& folder);
};
