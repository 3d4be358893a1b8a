// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/SeparatorProgram.h"

#include "separation/ModelCatalog.h"
#include "separation/ModelStore.h"
#include "separator/ModelDownloader.h"
#include "separator/ModelFetcher.h"
#include "separator/ProtocolWriter.h"
#include "separator/StopFlag.h"

#include <QFile>
#include <cerrno>
#include <fstream>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace {

// One unit of work. An empty outputDir marks a batch line without a tab, which run reports as
// BAD_BATCH instead of separating.
struct Song
{
    std::string input;
    std::string outputDir;
};

// Drops one trailing CR so CRLF lists read like LF ones, then splits at the first tab.
// "a.wav\tout" gives {"a.wav", "out"} and "a.wav" gives {"a.wav", ""}. Tabs after the first stay
// in the folder name.
Song songFrom(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::size_t tab = line.find('\t');
    return tab == std::string::npos ? Song {line, {}} : Song {line.substr(0, tab), line.substr(tab + 1)};
}

// The songs of a batch: every line of a list file, or, for "-", one line of standard input at a
// time, so that a caller can hand songs over as it goes while the model stays loaded.
class SongSource
{
public:
    // m_fromInput is declared before m_list, so it is initialised from `list` before `list` is
    // moved away.
    explicit SongSource(std::string list)
        : m_fromInput(list == "-")
        , m_list(std::move(list))
    {
    }

    // Standard input needs no opening. A list file that cannot be opened returns false, which run
    // reports as BAD_BATCH.
    bool open()
    {
        if (m_fromInput)
            return true;
        m_file.open(m_list, std::ios::binary);
        return bool(m_file);
    }

    /// The next song; nothing at the end. Throws StopFlag::Stopped while waiting for input.
    std::optional<Song> next()
    {
        std::string line;
        // Skips empty lines and lines holding only "\r". It returns nothing only when the source
        // ends.
        while (line.empty()) {
            if (m_fromInput ? !readInputLine(line) : !std::getline(m_file, line))
                return std::nullopt;
            if (!line.empty() && line != "\r")
                break;
            line.clear();
        }
        return songFrom(std::move(line));
    }

private:
    // Polls rather than blocks, so that a stop between two songs is seen at once.
    bool readInputLine(std::string& line)
    {
        // Reads raw bytes into m_pending and hands out one line per '\n'. At end of input, a last
        // line without a newline is returned once. An empty remainder means there are no more
        // lines.
        for (;;) {
            const std::size_t feed = m_pending.find('\n');
            if (feed != std::string::npos) {
                line = m_pending.substr(0, feed);
                m_pending.erase(0, feed + 1);
                return true;
            }
            if (m_ended) {
                line = std::exchange(m_pending, {});
                return !line.empty();
            }
            // A stop is checked on every pass, and poll waits at most 100 ms, so an idle wait
            // notices a stop within about that time.
            StopFlag::check();
            pollfd input {STDIN_FILENO, POLLIN, 0};
            if (::poll(&input, 1, 100) <= 0)
                continue;
            char buffer[4096];
            // A read interrupted by a signal (EINTR) is retried on the next pass. End of file or
            // any other error marks the input ended. errno is only consulted when got is negative.
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0)
                m_pending.append(buffer, std::size_t(got));
            else if (got == 0 || errno != EINTR)
                m_ended = true;
        }
    }

    bool m_fromInput;
    std::string m_list;
    std::ifstream m_file;
    // Bytes already read from standard input but not yet returned as a line.
    std::string m_pending;
    bool m_ended = false;
};

} // namespace

// Prepares one model store and fetcher, a model provider and one SeparationJob. It then feeds the
// job the single song or each batch song in turn, so a loaded model can serve later songs.
int SeparatorProgram::run(const SeparatorOptions& options, ProtocolWriter& writer, const ModelLoader& loader)
{
    const std::vector<std::string> stems = options.stemList();
    SongSource source(options.batchList);
    std::optional<Song> single;
    if (options.batchList.empty())
        single = Song {options.input, options.output};
    else if (!source.open()) {
        writer.error("Could not read the batch list " + options.batchList, "BAD_BATCH");
        return 1;
    }

    // store and fetcher are captured by reference in the provider and job callbacks. They live
    // until run returns, past the last use of the job.
    const ModelStore store = ModelStore::forCurrentUser(QFile::decodeName(options.modelsDirectory.c_str()));
    const ModelFetcher fetcher(store, ModelDownloader::rootFor(QString::fromStdString(options.modelUrl)));
    // An unknown catalogue name becomes a job failure with code BAD_MODEL.
    const auto entryFor = [](const std::string& name) {
        const ModelCatalog::Entry* entry = ModelCatalog::find(QString::fromStdString(name));
        if (!entry)
            throw SeparationJob::Failure("Unknown model: " + name, "BAD_MODEL");
        return entry;
    };
    const auto provider
        = [&](const std::string& name, int overlap, ProtocolWriter& out) -> std::shared_ptr<SourceModel> {
        // With --model-file the catalogue is bypassed. Every requested name and overlap loads the
        // same given files, without bag weights or the overlap.
        if (!options.modelFiles.empty())
            return loader({options.modelFiles, {}, options.modelConfig, options.modelType});
        const ModelCatalog::Entry* entry = entryFor(name);
        const std::vector<std::string> paths = fetcher.fetch(*entry, out);
        vela::neural::ModelFiles files;
        files.checkpoints = paths;
        // A catalogue entry with a config has it fetched last. It is split off so `checkpoints`
        // holds only weight files.
        if (!entry->config.isEmpty()) {
            files.config = paths.back();
            files.checkpoints.pop_back();
        }
        files.bagWeights = entry->weights;
        files.family = entry->family.toStdString();
        files.numOverlap = overlap;
        // A load failure is checked against the saved files. If one is damaged, its description
        // replaces the message and the failure's code is kept; otherwise the original failure
        // propagates.
        try {
            return loader(files);
        } catch (const SeparationJob::Failure& failure) {
            // A file cut short or damaged after it was saved: say which and how to mend it.
            if (const auto why = ModelFetcher::damaged(*entry, paths))
                throw SeparationJob::Failure(*why, failure.code());
            throw;
        }
    };
    SeparationJob job(writer, options.recipeChoice(), provider, options.format);
    job.setGivenModelFile(!options.modelFiles.empty());
    // Prefetching and speed records apply only to catalogue models.
    if (options.modelFiles.empty()) {
        job.setPrefetch([&](const std::vector<std::string>& names, ProtocolWriter& out) {
            std::vector<const ModelCatalog::Entry*> entries;
            for (const std::string& name : names)
                entries.push_back(entryFor(name));
            fetcher.fetchAll(entries, out);
        });
        // Measured once, the first time a model runs here, for the estimates of later runs and
        // Best's choice of models; kept as at the config's overlap, which the time grows with.
        job.setSpeedReport([&store](const std::string& name, int overlap, double secondsPerSecond) {
            const ModelCatalog::Entry* entry = ModelCatalog::find(QString::fromStdString(name));
            // A speed measured at overlap o is stored as at the entry's own overlap. For example,
            // 0.5 s/s at o = 4 for an entry with overlap 2 is stored as 0.25. With overlap 0 the
            // value is stored as measured. Nothing is stored when o > 0 but the entry is unknown
            // or has no overlap.
            if (overlap > 0 && (!entry || entry->overlap <= 0))
                return;
            store.recordSpeed(QString::fromStdString(name),
                overlap > 0 ? secondsPerSecond * entry->overlap / overlap : secondsPerSecond);
        });
        job.setSpeeds([&store](const QString& name) { return store.measuredSpeed(name); });
    }
    bool allDone = true;
    try {
        const auto nextSong = [&]() -> std::optional<Song> {
            // For a single song, std::exchange returns it and leaves nullopt, so the loop runs
            // exactly once.
            return options.batchList.empty() ? std::exchange(single, std::nullopt) : source.next();
        };
        while (const std::optional<Song> song = nextSong()) {
            StopFlag::check();
            // Checked per song so that each song still gets its own start and error lines.
            if (options.backend != "demucs") {
                writer.start(song->input, stems);
                writer.error(options.backend == "spleeter"
                        ? "Spleeter is not built in: choose the Python engine in Settings for Spleeter"
                        : "Unknown backend: " + options.backend,
                    "BAD_BACKEND");
                allDone = false;
                continue;
            }
            if (song->outputDir.empty()) {
                writer.start(song->input, stems);
                writer.error(
                    "The batch line for " + song->input + " has no output folder after a tab", "BAD_BATCH");
                allDone = false;
                continue;
            }
            // The call comes before `&& allDone`, so every song runs even after an earlier one
            // failed.
            allDone = job.run(song->input, song->outputDir, stems) && allDone;
        }
    } catch (const StopFlag::Stopped&) {
        // 130 is returned on a stop, whether it came while waiting for a batch line or during a
        // separation.
        return 130;
    }
    return allDone ? 0 : 1;
}
