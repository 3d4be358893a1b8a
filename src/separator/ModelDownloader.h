// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/ModelCatalog.h"

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <stdexcept>

/// Downloads one checkpoint with Qt Network into a hidden temporary file in the models folder,
/// checks its SHA-256 (see ModelChecksum) and renames it into place, so the folder never holds a
/// half-written or damaged model under its real name. A download is bounded: no more bytes than
/// the file can have, no slower than a minimum rate, no longer than a deadline, and redirects
/// are followed only to HTTPS addresses. Needs a QCoreApplication; blocks in a local event
/// loop. Main thread.
class ModelDownloader
{
public:
    /// A download that failed; the message names the file and the reason.
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    /// Bytes received so far and the total (-1 when the server does not say).
    using Progress = std::function<void(qint64 received, qint64 total)>;
    /// Judges a finished download by its SHA-256 (lowercase hex) before it is renamed into
    /// place: the reason to refuse it, or an empty string.
    using Verify = std::function<QString(const QString& sha256)>;

    /// What one download may take.
    struct Limits
    {
        /// For a file no catalogue entry lists.
        qint64 maxBytes = qint64(4000) * 1000000;
        std::chrono::milliseconds deadline = std::chrono::hours(2);
        /// Fewer bytes than this rate over one window ends the download.
        qint64 minBytesPerSecond = 8 * 1024;
        std::chrono::milliseconds rateWindow = std::chrono::seconds(60);

        /// The size cap of the catalogue's entry for `fileName`, else the defaults.
        static Limits forFile(const QString& fileName);
        static Limits forEntry(const ModelCatalog::Entry& entry);
    };

    /// The address of `fileName` in `folder` below `root` (a missing "/" after the root added).
    static QUrl address(const QString& root, const QString& folder, const QString& fileName);
    /// The root from --model-url, else VELA_MODEL_URL, else the public one.
    static QString rootFor(const QString& option);

    /// Downloads `url` to `directory`/`fileName` and returns that path. Throws Error, or
    /// StopFlag::Stopped when a stop was requested (the partial file is removed either way).
    static QString download(
        const QUrl& url, const QString& directory, const QString& fileName, const Progress& progress = {});
    /// The same within `limits`.
    static QString download(const QUrl& url, const QString& directory, const QString& fileName,
        const Limits& limits, const Progress& progress = {}, const Verify& verify = {});
};
