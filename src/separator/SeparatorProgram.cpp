// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/SeparatorProgram.h"

#include "separation/ModelCatalog.h"
#include "separation/ModelStore.h"
#include "separator/ModelDownloader.h"
#include "separator/ModelFetcher.h"
#include "separator/ProtocolWriter.h"
#include "separator/StopFlag.h"

#include <QFile>
#include <fstream>

namespace {

struct Song
{
    std::string input;
    std::string outputDir;
};

} // namespace

int SeparatorProgram::run(const SeparatorOptions& options, ProtocolWriter& writer, const ModelLoader& loader)
{
    const std::vector<std::string> stems = options.stemList();
    std::vector<Song> songs;
    if (options.batchList.empty()) {
        songs.push_back({options.input, options.output});
    } else {
        std::ifstream list(options.batchList, std::ios::binary);
        if (!list) {
            writer.error("Could not read the batch list " + options.batchList, "BAD_BATCH");
            return 1;
        }
        std::string line;
        while (std::getline(list, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            const std::size_t tab = line.find('\t');
            songs.push_back(tab == std::string::npos ? Song {line, {}}
                                                     : Song {line.substr(0, tab), line.substr(tab + 1)});
        }
    }

    const QString modelName = QString::fromStdString(options.model);
    const auto provider = [&](ProtocolWriter& out) -> std::shared_ptr<SourceModel> {
        if (!options.modelFiles.empty())
            return loader(options.modelFiles, {});
        const ModelCatalog::Entry* entry = ModelCatalog::find(modelName);
        if (!entry)
            throw SeparationJob::Failure("Unknown model: " + options.model, "BAD_MODEL");
        const ModelFetcher fetcher(
            ModelStore::forCurrentUser(QFile::decodeName(options.modelsDirectory.c_str())),
            ModelDownloader::rootFor(QString::fromStdString(options.modelUrl)));
        return loader(fetcher.fetch(*entry, out), entry->weights);
    };
    SeparationJob job(writer, options.model, provider, options.format);

    bool allDone = true;
    try {
        for (const Song& song : songs) {
            StopFlag::check();
            if (options.backend != "demucs") {
                writer.start(song.input, stems);
                writer.error(options.backend == "spleeter"
                        ? "Spleeter is not built in: choose the Python engine in Settings for Spleeter"
                        : "Unknown backend: " + options.backend,
                    "BAD_BACKEND");
                allDone = false;
                continue;
            }
            if (song.outputDir.empty()) {
                writer.start(song.input, stems);
                writer.error(
                    "The batch line for " + song.input + " has no output folder after a tab", "BAD_BATCH");
                allDone = false;
                continue;
            }
            allDone = job.run(song.input, song.outputDir, stems) && allDone;
        }
    } catch (const StopFlag::Stopped&) {
        return 130;
    }
    return allDone ? 0 : 1;
}
