// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/ModelCatalog.h"
#include "separation/ModelStore.h"
#include "separator/ModelDownloader.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <string>
#include <vector>

class ProtocolWriter;

/// Finds every file of a model in the store, downloading the missing ones with "Downloading
/// model" progress between 0.0 and 0.15 across all the models of a run. A file whose publisher
/// gives a digest must match it; one without gets its digest recorded at the first download, and
/// a later download of the same name must match that record until the model is removed.
/// Main thread (downloads run an event loop).
class ModelFetcher
{
public:
    /// `rootUrl` is where Demucs checkpoints are; when it is not the public one (a mirror, a
    /// test server), every other publisher's file is looked for there too, under NAME/FILE.
    ModelFetcher(ModelStore store, QString rootUrl);

    /// The model's file paths: weights in bag order, then its config. Throws
    /// SeparationJob::Failure ("MODEL_DOWNLOAD") naming the file and the reason, or
    /// StopFlag::Stopped.
    std::vector<std::string> fetch(const ModelCatalog::Entry& entry, ProtocolWriter& writer) const;
    /// Downloads whatever the models lack, with one progress across them all.
    void fetchAll(const std::vector<const ModelCatalog::Entry*>& entries, ProtocolWriter& writer) const;

    /// Where one of the entry's downloads (a name or an address from `downloads()`) comes from.
    QUrl address(const ModelCatalog::Entry& entry, const QString& download) const;
    /// Downloads one file of the entry into the store, enforcing its digest (published or
    /// recorded) and recording a new one. Throws ModelDownloader::Error or StopFlag::Stopped.
    QString downloadFile(const ModelCatalog::Entry& entry, const QString& download,
        const ModelDownloader::Progress& progress = {}) const;

    /// When a model fails to load: the line that names a file of it whose checksum does not
    /// match and says how to fetch it again, or nothing when every file is right. Reads the
    /// files whole, so it is kept for failures.
    static std::optional<std::string> damaged(
        const ModelCatalog::Entry& entry, const std::vector<std::string>& paths);

private:
    ModelStore m_store;
    QString m_rootUrl;
};
