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

// UTF-8 bytes for the protocol writer and for exception messages, which take std::string.
std::string bytes(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Only these lowercase prefixes count as addresses; any other text is treated as a name or a
// folder.
bool isAddress(const QString& text)
{
    return text.startsWith(QLatin1String("https://")) || text.startsWith(QLatin1String("http://"));
}

} // namespace

ModelFetcher::ModelFetcher(ModelStore store, QString rootUrl)
    : m_store(std::move(store))
    , m_rootUrl(std::move(rootUrl))
{
}

// There are four cases. A published file with a non-public root is fetched from ROOT/NAME/FILE.
// Otherwise a full download address is used as is, then an entry folder that is an address, and
// last the root plus the folder. For example, the public root with folder "demucs/" gives
// ROOT/demucs/FILE.
QUrl ModelFetcher::address(const ModelCatalog::Entry& entry, const QString& download) const
{
    const QString name = ModelCatalog::localName(download);
    const bool published = isAddress(download) || isAddress(entry.folder);
    if (published && m_rootUrl != ModelCatalog::defaultRootUrl())
        return ModelDownloader::address(m_rootUrl, entry.name + QLatin1Char('/'), name);
    if (isAddress(download))
        return QUrl(download);
    if (isAddress(entry.folder))
        return ModelDownloader::address(entry.folder, QString(), name);
    return ModelDownloader::address(m_rootUrl, entry.folder, name);
}

// The published digest takes priority. A digest recorded at an earlier download applies only when
// there is no published one.
QString ModelFetcher::downloadFile(const ModelCatalog::Entry& entry, const QString& download,
    const ModelDownloader::Progress& progress) const
{
    const QString name = ModelCatalog::localName(download);
    const QString published = entry.publishedDigest(name);
    const std::optional<QString> recorded = m_store.recordedDigest(name);
    QString digest;
    // This also captures the actual digest, so the first download of an unvouched file can be
    // recorded afterwards.
    const auto verify = [&](const QString& actual) -> QString {
        digest = actual;
        if (!published.isEmpty() && actual != published)
            return QStringLiteral("the downloaded file is damaged (its checksum does not match)");
        if (published.isEmpty() && recorded && actual != *recorded)
            return QStringLiteral(
                "the file differs from the one downloaded before (SHA-256 %1, now %2); if the publisher "
                "replaced it on purpose, remove the model (vela-divud-cli models remove %3) and download it "
                "again")
                .arg(*recorded, actual, entry.name);
        return {};
    };
    const QString path = ModelDownloader::download(address(entry, download), m_store.modelsDirectory(), name,
        ModelDownloader::Limits::forEntry(entry), progress, verify);
    // Nothing vouches for a file without a published digest but its first download: keep that.
    if (published.isEmpty() && ModelCatalog::hashPrefix(name).isEmpty() && !recorded)
        m_store.recordDigest(name, digest);
    return path;
}

void ModelFetcher::fetchAll(
    const std::vector<const ModelCatalog::Entry*>& entries, ProtocolWriter& writer) const
{
    // Missing files are gathered first so that a single progress can span them all. A file the
    // store already finds is not fetched again.
    std::vector<std::pair<const ModelCatalog::Entry*, QString>> missing;
    for (const ModelCatalog::Entry* entry : entries) {
        for (const QString& download : entry->downloads()) {
            if (!m_store.find(ModelCatalog::localName(download)))
                missing.emplace_back(entry, download);
        }
    }
    if (missing.empty())
        return;
    // The stage is named after the first model that needs a download.
    writer.stage("Downloading model", bytes(missing.front().first->name));
    writer.progress(0.0);
    double reported = 0.0;
    // Starting one interval in the past lets the first update through immediately.
    auto last = std::chrono::steady_clock::now() - ModelProgress::kInterval;
    for (std::size_t index = 0; index < missing.size(); ++index) {
        const auto& [entry, download] = missing[index];
        const QUrl url = address(*entry, download);
        writer.log("[model] Downloading " + bytes(url.toString()) + " (about "
            + std::to_string(entry->megabytes / int(entry->downloads().size())) + " MB)...");
        const auto onProgress = [&](qint64 received, qint64 total) {
            if (total <= 0)
                return;
            // Each file takes an equal share of the 0 to 0.15 range. For example, with 4 files,
            // half of the second one gives (1 + 0.5) / 4 = 0.375, which scales to 0.05625 and
            // rounds to 0.056.
            const double fraction
                = (double(index) + double(received) / double(total)) / double(missing.size());
            const double value = std::round(kDownloadEnd * fraction * 1000.0) / 1000.0;
            const auto now = std::chrono::steady_clock::now();
            // Values at or above 0.15 are left to whoever starts the next stage.
            if (value <= reported || value >= kDownloadEnd || now - last < ModelProgress::kInterval)
                return;
            reported = value;
            last = now;
            writer.progress(value);
        };
        try {
            const QString path = downloadFile(*entry, download, onProgress);
            writer.log("[model] Saved " + bytes(path));
            if (ModelChecksum::onlyPrefixKnown(ModelCatalog::localName(download)))
                writer.log("[model] Checked the start of its SHA-256 that its name gives (the full "
                           "checksum of this file is not known yet)");
        } catch (const ModelDownloader::Error& error) {
            // Download errors become a job failure coded MODEL_DOWNLOAD. StopFlag::Stopped is not
            // caught and passes through.
            throw SeparationJob::Failure(error.what(), "MODEL_DOWNLOAD");
        }
    }
}

std::vector<std::string> ModelFetcher::fetch(const ModelCatalog::Entry& entry, ProtocolWriter& writer) const
{
    fetchAll({&entry}, writer);
    std::vector<std::string> paths;
    for (const QString& file : entry.localFiles()) {
        const std::optional<QString> path = m_store.find(file);
        if (!path)
            throw SeparationJob::Failure("The model file " + bytes(file) + " is missing", "MODEL_DOWNLOAD");
        writer.log("[model] Using " + bytes(*path));
        // Paths are returned in the local filesystem encoding, not UTF-8.
        paths.push_back(QFile::encodeName(*path).toStdString());
    }
    return paths;
}

std::optional<std::string> ModelFetcher::damaged(
    const ModelCatalog::Entry& entry, const std::vector<std::string>& paths)
{
    const QStringList files = entry.localFiles();
    // Paths and file names are paired by index, up to the shorter of the two. The first mismatch
    // ends the check with its message.
    for (std::size_t i = 0; i < paths.size() && i < std::size_t(files.size()); ++i) {
        const QString path = QFile::decodeName(paths[i].c_str());
        if (!ModelChecksum::fileMatches(path, files[qsizetype(i)]))
            return "The model file " + bytes(path)
                + " is damaged or incomplete (its checksum does not match). Fetch it again with "
                  "\"vela-divud-cli models download "
                + bytes(entry.name) + "\", or delete the file and separate again.";
    }
    return std::nullopt;
}
