// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/ModelCatalog.h"
#include "separation/ModelStore.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

class ProtocolWriter;

/// Finds every checkpoint of a model in the store, downloading the missing ones with
/// "Downloading model" progress between 0.0 and 0.15. Main thread (downloads run an event loop).
class ModelFetcher
{
public:
    ModelFetcher(ModelStore store, QString rootUrl);

    /// The checkpoint paths in bag order. Throws SeparationJob::Failure ("MODEL_DOWNLOAD")
    /// naming the file and the reason, or StopFlag::Stopped.
    std::vector<std::string> fetch(const ModelCatalog::Entry& entry, ProtocolWriter& writer) const;

    /// When a model fails to load: the line that names a file of it whose checksum does not
    /// match and says how to fetch it again, or nothing when every file is right. Reads the
    /// files whole, so it is kept for failures.
    static std::optional<std::string> damaged(
        const ModelCatalog::Entry& entry, const std::vector<std::string>& paths);

private:
    ModelStore m_store;
    QString m_rootUrl;
};
