// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/ModelFetcher.h"

#include "separator/ModelChecksum.h"
#include "separator/ModelDownloader.h"
#include "separator/ModelProgress.h"
#include "separator/ProtocolWriter.h"
#include "separator/SeparationJob.h"

#include <QFile>
#include <chrono>
#include <cmath>

namespace {

// Download progress ends where loading the model begins.
constexpr double kDownloadEnd = 0.15;

std::string bytes(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace

ModelFetcher::ModelFetcher(ModelStore store, QString rootUrl)
    : m_store(std::move(store))
    , m_rootUrl(std::move(rootUrl))
{
}

std::vector<std::string> ModelFetcher::fetch(const ModelCatalog::Entry& entry, ProtocolWriter& writer) const
{
    std::vector<std::string> paths;
    QStringList missing;
    for (const QString& file : entry.files) {
        if (!m_store.find(file))
            missing.append(file);
    }
    if (!missing.isEmpty()) {
        writer.stage("Downloading model", bytes(entry.name));
        writer.progress(0.0);
    }
    double reported = 0.0;
    auto last = std::chrono::steady_clock::now() - ModelProgress::kInterval;
    for (qsizetype index = 0; index < missing.size(); ++index) {
        const QString& file = missing[index];
        const QUrl url = ModelDownloader::address(m_rootUrl, entry.folder, file);
        writer.log("[model] Downloading " + bytes(url.toString()) + " (about "
            + std::to_string(entry.megabytes / int(entry.files.size())) + " MB)...");
        const auto onProgress = [&](qint64 received, qint64 total) {
            if (total <= 0)
                return;
            const double fraction
                = (double(index) + double(received) / double(total)) / double(missing.size());
            const double value = std::round(kDownloadEnd * fraction * 1000.0) / 1000.0;
            const auto now = std::chrono::steady_clock::now();
            if (value <= reported || value >= kDownloadEnd || now - last < ModelProgress::kInterval)
                return;
            reported = value;
            last = now;
            writer.progress(value);
        };
        try {
            const QString path = ModelDownloader::download(
                url, m_store.modelsDirectory(), file, ModelDownloader::Limits::forEntry(entry), onProgress);
            writer.log("[model] Saved " + bytes(path));
            if (ModelChecksum::onlyPrefixKnown(file))
                writer.log("[model] Checked the start of its SHA-256 that its name gives (the full "
                           "checksum of this file is not known yet)");
        } catch (const ModelDownloader::Error& error) {
            throw SeparationJob::Failure(error.what(), "MODEL_DOWNLOAD");
        }
    }
    for (const QString& file : entry.files) {
        const std::optional<QString> path = m_store.find(file);
        if (!path)
            throw SeparationJob::Failure("The model file " + bytes(file) + " is missing", "MODEL_DOWNLOAD");
        writer.log("[model] Using " + bytes(*path));
        paths.push_back(QFile::encodeName(*path).toStdString());
    }
    return paths;
}

std::optional<std::string> ModelFetcher::damaged(
    const ModelCatalog::Entry& entry, const std::vector<std::string>& paths)
{
    for (std::size_t i = 0; i < paths.size() && i < std::size_t(entry.files.size()); ++i) {
        const QString path = QFile::decodeName(paths[i].c_str());
        if (!ModelChecksum::fileMatches(path, entry.files[qsizetype(i)]))
            return "The model file " + bytes(path)
                + " is damaged or incomplete (its checksum does not match). Fetch it again with "
                  "\"vela-divud-cli models download "
                + bytes(entry.name) + "\", or delete the file and separate again.";
    }
    return std::nullopt;
}
