// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/SeparationJob.h"

#include "model/StemCategory.h"
#include "separation/RunMarker.h"
#include "separator/ErrorText.h"
#include "separator/InputAudio.h"
#include "separator/ModelProgress.h"
#include "separator/OutputLeftovers.h"
#include "separator/SourceModel.h"
#include "separator/StemWriter.h"
#include "separator/StopFlag.h"
#include "separator/SubStems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Step = RunPlan::Step;

// Steps that are no model pass are quick next to one: reading and writing a few files.
constexpr double kFileStepCost = 0.02;
// Models not measured yet count as much as a Demucs pass.
constexpr double kUnmeasuredCost = 0.7;
// The plan's steps share the overall progress from kStepsStart to kStepsEnd. separate() reports
// 0.15 and 0.28 before them and 0.97 after them, and execute() gives each step a slice of this
// span in proportion to its weight.
constexpr double kStepsStart = 0.30;
constexpr double kStepsEnd = 0.96;
// About a second at a time: small next to a model's chunk, cheap to read.
constexpr std::int64_t kBlock = 44100;

// Names come out in the set's sorted order, comma-separated, with no duplicates. An empty set
// gives an empty string.
std::string joined(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Only '/' counts as a separator. A path without one is returned whole, and a path ending in '/'
// gives an empty name.
std::string baseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string text(const QString& value)
{
    return value.toUtf8().toStdString();
}

// A model as loaded for a step: the same model at another overlap is another load.
std::string loadedName(const std::string& name, int overlap)
{
    // The same string is the key of m_models, so model() and releaseModel() must build it the same
    // way. For example, "x" with overlap 4 gives "x (overlap 4)", and overlap 0 gives just "x".
    return overlap > 0 ? name + " (overlap " + std::to_string(overlap) + ")" : name;
}

double rounded(double value)
{
    // Rounds to six decimals so progress values stay short on the protocol. For example,
    // 0.4312345678 becomes 0.431235.
    return std::round(value * 1e6) / 1e6;
}

// User and system time of the whole process so far.
double cpuSeconds()
{
    // Seconds and microseconds are added separately for user and system time, then joined into one
    // value in seconds.
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string stepName(const Step& step)
{
    // Builds the label for the "[step]" log line. A model step reads "model on input" when it has
    // an input track, a combine step uses its track name, and a rule step uses its rule name.
    switch (step.kind) {
    case Step::Kind::singlePass:
    case Step::Kind::model:
        return text(step.model) + (step.input.isEmpty() ? std::string() : " on " + text(step.input));
    case Step::Kind::combine:
        return text(step.track);
    case Step::Kind::rule:
        return text(step.rule);
    }
    // Only reached for a kind outside the switch; it yields an empty label.
    return {};
}

// A track kept only as the input of later steps; removed however the run ends.
struct ScratchFile
{
    // The path is set right after the object is made. An empty path means there is nothing to
    // remove.
    std::string path;
    ~ScratchFile()
    {
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

// One output file fed from the model's planar output: a single source, or a sum of several.
struct Output
{
    QString track;
    // Indices into the model's sources() list. Source s has planar channels 2s (left) and 2s+1
    // (right).
    std::vector<std::size_t> sources;
    std::unique_ptr<StemWriter> writer;
};

} // namespace

// One song through the steps of its plan.
class SeparationJob::Run
{
public:
    Run(SeparationJob& job, const RunPlan& plan, InputAudio& song, std::string outputDir)
        : m_job(job)
        , m_plan(plan)
        , m_song(song)
        , m_outputDir(std::move(outputDir))
        , m_extension(StemFormats::fileExtension(job.m_format).toStdString())
    {
    }

    // Every weight is positive, so total is never zero. Example: an unmeasured model step (0.7), a
    // measured one (0.3) and a combine step (0.02) give a total of 1.02 over a span of 0.66. The
    // steps then end at 0.30+0.453≈0.753, then ≈0.947, then exactly 0.96.
    void execute()
    {
        std::vector<double> weights;
        double total = 0.0;
        for (const Step& step : m_plan.steps) {
            const bool model = step.kind == Step::Kind::model || step.kind == Step::Kind::singlePass;
            weights.push_back(model ? (step.cost > 0.0 ? step.cost : kUnmeasuredCost) : kFileStepCost);
            total += weights.back();
        }
        double start = kStepsStart;
        for (qsizetype index = 0; index < m_plan.steps.size(); ++index) {
            // Checked before each step, so a stop requested between steps starts nothing new.
            StopFlag::check();
            const Step& step = m_plan.steps[index];
            const double end = start + (kStepsEnd - kStepsStart) * weights[std::size_t(index)] / total;
            const auto wallBefore = std::chrono::steady_clock::now();
            const double cpuBefore = cpuSeconds();
            // Combine and rule steps are file work. Every other kind (model and singlePass) runs a
            // model.
            if (step.kind == Step::Kind::combine)
                combine(step);
            else if (step.kind == Step::Kind::rule)
                rule(step);
            else
                runModel(step, index, start, end);
            const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
            // What each step costs, for the log and the benchmarks.
            char line[160];
            // snprintf truncates a long step name to fit the 160-byte buffer instead of
            // overflowing it.
            std::snprintf(line, sizeof line, "[step] %d/%d %s: %.1f s wall, %.1f s CPU", int(index + 1),
                int(m_plan.steps.size()), stepName(step).c_str(), wall.count(), cpuSeconds() - cpuBefore);
            m_job.m_writer.log(line);
            // Reported at each step's end, so file steps, which report nothing while they run,
            // still move the progress bar.
            m_job.m_writer.progress(rounded(end));
            start = end;
        }
    }

private:
    bool isFinal(const QString& track) const { return m_plan.isFinal(track); }

    // A stem file in the asked format, or a scratch file of the stems' resolution (quick to read).
    std::unique_ptr<StemWriter> writerFor(const QString& track, int rate)
    {
        // Every track made in the run, final or scratch, is recorded in m_paths so that later
        // steps can open it as input.
        std::string path;
        StemFormat format = m_job.m_format;
        if (isFinal(track)) {
            path = m_outputDir + "/" + text(track) + m_extension;
        } else {
            QString name = track;
            name.replace(QLatin1Char('/'), QLatin1Char('_'));
            // Slashes in the track name become '_' so the name stays inside outputDir. The process
            // id keeps two runs in the same folder apart, and the leading dot hides the file.
            path = m_outputDir + "/.vela-" + text(name) + "-" + std::to_string(::getpid()) + ".wav";
            format = StemFormats::bitDepth(m_job.m_format) > 16 ? StemFormat::wav24 : StemFormat::wav16;
            // The scratch file is registered before its writer exists. It is therefore removed
            // when the Run ends, even if the writer or a later step throws.
            m_scratch.push_back(std::make_unique<ScratchFile>());
            m_scratch.back()->path = path;
        }
        m_paths[track] = path;
        auto writer = std::make_unique<StemWriter>(path, 2, rate, format);
        // A final top-level stem is announced as it grows, so it can be heard while the run goes.
        const std::optional<StemCategory> category = StemCategory::category(track);
        // Sub-stems and scratch tracks are not announced while they grow; only final top-level
        // stems are, with the song's length as their total.
        if (isFinal(track) && category && !category->isSubStem())
            writer->announceTo(m_job.m_writer, text(track), m_song.frames());
        return writer;
    }

    void done(const QString& track, StemWriter& writer)
    {
        // Commit comes first, so a stem is announced only once its file is complete.
        writer.commit();
        if (isFinal(track))
            announce(text(track), writer.path());
    }

    void announce(const std::string& id, const std::string& path)
    {
        // m_results keeps the stems in the order their steps finished. That is the list complete()
        // reports.
        m_job.m_results.emplace_back(id, path);
        m_job.m_writer.stemDone(id, path);
    }

    // The song from its start, or a track of the run.
    InputAudio& open(const QString& track, std::unique_ptr<InputAudio>& holder)
    {
        // An empty track means the song itself. It is rewound because earlier steps may already
        // have read it to the end.
        if (track.isEmpty()) {
            m_song.rewind();
            return m_song;
        }
        const auto path = m_paths.find(track);
        // A step that names a track no earlier step wrote fails with code "EXCEPTION".
        if (path == m_paths.end())
            throw Failure("The step input " + text(track) + " was not made", "EXCEPTION");
        // The opened track belongs to the caller's holder and lives as long as it does. Its log
        // lines are dropped.
        holder = std::make_unique<InputAudio>(path->second, m_outputDir, [](const std::string&) {});
        return *holder;
    }

    std::vector<Output> outputsOf(const Step& step, const SourceModel& model)
    {
        const std::vector<std::string>& names = model.sources();
        std::vector<Output> outputs;
        // In a single pass, each model source that was asked for becomes its own stem. The rest
        // are summed into "other" when the step wants it. Example: sources drums, bass, other,
        // vocals with only vocals asked give vocals=[3] and other=[0,1,2].
        if (step.kind == Step::Kind::singlePass) {
            std::vector<std::size_t> complement;
            for (std::size_t source = 0; source < names.size(); ++source) {
                const QString name = QString::fromStdString(names[source]);
                if (step.stems.contains(name))
                    outputs.push_back({name, {source}, writerFor(name, model.sampleRate())});
                else
                    complement.push_back(source);
            }
            if (step.other && !complement.empty())
                outputs.push_back({QStringLiteral("other"), complement,
                    writerFor(QStringLiteral("other"), model.sampleRate())});
            return outputs;
        }
        // A planned output may sum several sources. Any source name the loaded model lacks fails
        // the step with "MODEL_FILE".
        for (const RunPlan::Output& planned : step.outputs) {
            Output output {planned.track, {}, nullptr};
            for (const QString& source : planned.sources) {
                const auto found = std::find(names.begin(), names.end(), text(source));
                if (found == names.end())
                    throw Failure(
                        "The model " + text(step.model) + " has no source " + text(source), "MODEL_FILE");
                output.sources.push_back(std::size_t(found - names.begin()));
            }
            output.writer = writerFor(planned.track, model.sampleRate());
            outputs.push_back(std::move(output));
        }
        return outputs;
    }

    void runModel(const Step& step, qsizetype index, double start, double end)
    {
        ProtocolWriter& writer = m_job.m_writer;
        // A stage line is sent only for steps that carry text. The model name goes with it only
        // for plain model steps.
        if (!step.text.isEmpty())
            writer.stage(text(step.text), step.kind == Step::Kind::model ? text(step.model) : std::string());
        // The model is cached in m_models, so steps that share a model and overlap load it once.
        const std::shared_ptr<SourceModel> model = m_job.model(text(step.model), step.overlap);
        std::vector<Output> outputs = outputsOf(step, *model);
        std::unique_ptr<InputAudio> holder;
        InputAudio& input = open(step.input, holder);

        std::vector<float> interleaved;
        // The sink receives each chunk as planar channels and writes every output interleaved L,R,
        // summing its sources per sample. Example: sources {1,3}, right channel, frame i gives
        // out[3][i]+out[7][i] into interleaved[2i+1]. One buffer is reused for all outputs.
        const auto sink = [&](const float* const* out, std::int64_t frames) {
            interleaved.resize(std::size_t(frames) * 2);
            for (Output& output : outputs) {
                for (int channel = 0; channel < 2; ++channel) {
                    for (std::int64_t i = 0; i < frames; ++i) {
                        float sum = out[output.sources.front() * 2 + std::size_t(channel)][i];
                        for (std::size_t k = 1; k < output.sources.size(); ++k)
                            sum += out[output.sources[k] * 2 + std::size_t(channel)][i];
                        // Damaged weights or an input of NaNs give no audio at all: fail rather
                        // than write stems that play as silence.
                        if (!std::isfinite(sum))
                            throw Failure("The model gave samples that are not numbers (NaN or infinite): "
                                          "its file may be damaged, or the input holds such samples",
                                "EXCEPTION");
                        interleaved[std::size_t(2 * i + channel)] = sum;
                    }
                }
                output.writer->write(interleaved.data(), frames);
            }
        };
        // Progress from the model is mapped into this step's slice [start, end]. The callback
        // returns false once a stop is requested, asking the model to stop early.
        ModelProgress progress([&writer](double value) { writer.progress(value); }, start, end);
        const auto began = std::chrono::steady_clock::now();
        const bool finished
            = model->separate(input, sink, [&progress](std::int64_t done, std::int64_t total) {
                  progress.update(done, total);
                  return !StopFlag::isRequested();
              });
        // Checked before testing `finished`, so a requested stop surfaces as StopFlag::Stopped
        // rather than as the "stopped before the end" failure.
        StopFlag::check();
        if (!finished)
            throw Failure("The model stopped before the end of the song", "EXCEPTION");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        // Seconds per second of audio are took × kSampleRate / frames. For example, 60 s spent on
        // 240 s of audio reports 0.25. Empty input is skipped to avoid dividing by zero.
        if (m_job.m_speedReport && input.frames() > 0)
            m_job.m_speedReport(text(step.model), step.overlap,
                took.count() * InputAudio::kSampleRate / double(input.frames()));

        if (step.kind == Step::Kind::singlePass)
            writer.stage("Saving stems");
        // Every output is committed only after the whole song has passed through the model.
        for (Output& output : outputs)
            done(output.track, *output.writer);
        releaseModel(step, index);
    }

    // Lets a model go after its last step, so that a chain holds one model at a time (loading
    // one takes seconds, a chain's compute minutes); a one-model job keeps its model for the
    // next song of a batch.
    void releaseModel(const Step& step, qsizetype index)
    {
        // A job with at most one model keeps it cached for the next song.
        if (m_plan.models.size() <= 1)
            return;
        // The model is kept while any later step uses the same name and overlap. With steps A, B,
        // A, model A is released only after the third step. The local shared_ptr in runModel keeps
        // it alive until that method returns.
        for (qsizetype later = index + 1; later < m_plan.steps.size(); ++later) {
            if (m_plan.steps[later].model == step.model && m_plan.steps[later].overlap == step.overlap)
                return;
        }
        m_job.m_models.erase(loadedName(text(step.model), step.overlap));
    }

    // Sums in double and rounds once, so a residual of stems read back from their files gives
    // back the song within one step of the stems' resolution.
    void combine(const Step& step)
    {
        // Each term is opened as a track, or as the song when its track is empty. The result is
        // written at InputAudio::kSampleRate for the song's length in kBlock-frame blocks.
        if (!step.text.isEmpty())
            m_job.m_writer.stage(text(step.text));
        std::vector<std::unique_ptr<InputAudio>> holders(std::size_t(step.terms.size()));
        std::vector<InputAudio*> inputs;
        for (qsizetype i = 0; i < step.terms.size(); ++i)
            inputs.push_back(&open(step.terms[i].track, holders[std::size_t(i)]));
        std::unique_ptr<StemWriter> writer = writerFor(step.track, InputAudio::kSampleRate);
        std::vector<float> block(std::size_t(kBlock) * 2);
        std::vector<double> sum(block.size());
        // The length follows the song, not the terms. A term that runs short adds zeros for its
        // missing frames, because sum is cleared for every block.
        for (std::int64_t left = m_song.frames(); left > 0;) {
            StopFlag::check();
            const std::int64_t frames = std::min(kBlock, left);
            std::fill(sum.begin(), sum.end(), 0.0);
            for (qsizetype i = 0; i < step.terms.size(); ++i) {
                const std::int64_t got = inputs[std::size_t(i)]->read(block.data(), frames);
                const double coefficient = step.terms[i].coefficient;
                // A negative read count is treated as no frames, so that term adds nothing to this
                // block.
                for (std::size_t k = 0; k < std::size_t(std::max<std::int64_t>(got, 0)) * 2; ++k)
                    sum[k] += coefficient * double(block[k]);
            }
            for (std::size_t k = 0; k < std::size_t(frames) * 2; ++k)
                block[k] = float(sum[k]);
            writer->write(block.data(), frames);
            left -= frames;
        }
        done(step.track, *writer);
    }

    // If the input track was never written in this run, the rule does nothing. Sub-stems found by
    // the split are announced like any final stem.
    void rule(const Step& step)
    {
        ProtocolWriter& writer = m_job.m_writer;
        const auto path = m_paths.find(step.input);
        if (path == m_paths.end())
            return;
        std::set<std::string> wanted;
        for (const QString& stem : step.stems)
            wanted.insert(text(stem));
        const auto announceSub
            = [this](const std::string& id, const std::string& file) { announce(id, file); };
        // A failed split costs only its sub-stems, never the stems already written.
        if (step.rule == QLatin1String("vocal-split")) {
            writer.log("[vocal-split] Processing: " + joined(wanted));
            try {
                writer.log("[vocal-split] Mid/Side processing...");
                const int made
                    = SubStems::splitVocals(path->second, wanted, m_outputDir, m_job.m_format, announceSub);
                writer.log("[vocal-split] Done: " + std::to_string(made) + " sub-stem(s)");
            } catch (const std::exception& error) {
                writer.log(std::string("[vocal-split] Failed: ") + error.what());
            }
        } else {
            writer.log("[drum-split] Processing: " + joined(wanted));
            try {
                writer.log("[drum-split] Frequency-band DSP separation...");
                const int made
                    = SubStems::splitDrums(path->second, wanted, m_outputDir, m_job.m_format, announceSub);
                writer.log("[drum-split] DSP done: " + std::to_string(made) + " sub-stem(s)");
            } catch (const std::bad_alloc&) {
                writer.log("[drum-split] DSP failed: not enough memory for the whole drum stem");
            } catch (const std::exception& error) {
                writer.log(std::string("[drum-split] DSP failed: ") + error.what());
            }
        }
    }

    // m_plan and m_song belong to separate(), so a Run must not outlive the call that made it.
    SeparationJob& m_job;
    const RunPlan& m_plan;
    InputAudio& m_song;
    std::string m_outputDir;
    std::string m_extension;
    // Maps each track written so far to its file, for open() and rule().
    std::map<QString, std::string> m_paths;
    // Destroyed with the Run, which unlinks every scratch file however the run ended.
    std::vector<std::unique_ptr<ScratchFile>> m_scratch;
};

SeparationJob::SeparationJob(ProtocolWriter& writer, RecipeChoice choice, ModelProvider provider,
    StemFormat format, RunPlan::Lookup lookup)
    : m_writer(writer)
    , m_choice(std::move(choice))
    , m_provider(std::move(provider))
    , m_format(format)
    , m_lookup(std::move(lookup))
{
}

bool SeparationJob::run(
    const std::string& input, const std::string& outputDir, const std::vector<std::string>& stems)
{
    // Results are per song, so stems of an earlier song in a batch are never reported again.
    m_results.clear();
    // The path goes through Qt's file-name encoding so that both the folder creation and the
    // protocol see the same absolute path.
    const std::string absoluteOutput
        = QFile::encodeName(QFileInfo(QFile::decodeName(outputDir.c_str())).absoluteFilePath()).toStdString();
    try {
        // Every song opens with "start", so a reader of a batch can tell its songs apart; an
        // output folder that cannot be made is reported like any failure.
        m_writer.start(input, stems);
        // The folder is created only after "start" has been written, so a failure here still
        // appears as that song's "error".
        if (!QDir().mkpath(QFile::decodeName(absoluteOutput.c_str())))
            throw Failure("Could not create the output folder " + absoluteOutput, "EXCEPTION");
        OutputLeftovers::remove(absoluteOutput);
        // Held until the song is done, however it ends: `mix` refuses stems still being written.
        const RunMarker marker(QFile::decodeName(absoluteOutput.c_str()));
        separate(input, absoluteOutput, stems);
        m_writer.complete(m_results, absoluteOutput);
        return true;
    } catch (const StopFlag::Stopped&) {
        throw;
    } catch (const Failure& failure) {
        // A Failure carries its own protocol code. The handlers below map input errors to "INPUT"
        // and everything else to "EXCEPTION".
        m_writer.error(failure.what(), failure.code());
    } catch (const InputAudio::Error& error) {
        m_writer.error(error.what(), "INPUT");
    } catch (const std::bad_alloc&) {
        m_writer.error("Not enough memory to separate " + baseName(input), "EXCEPTION");
    } catch (const std::exception& error) {
        m_writer.error("Could not separate " + baseName(input) + ": " + ErrorText::plain(error), "EXCEPTION");
    }
    return false;
}

std::shared_ptr<SourceModel> SeparationJob::model(const std::string& name, int overlap)
{
    const std::string shown = loadedName(name, overlap);
    // operator[] inserts an empty entry on first use. If the provider throws, that empty entry
    // stays, and the next call tries the load again.
    std::shared_ptr<SourceModel>& loaded = m_models[shown];
    if (!loaded) {
        m_writer.log("[model] Loading " + shown + "...");
        loaded = m_provider(name, overlap, m_writer);
        // The model's note is logged only when it is not empty.
        if (const std::string note = loaded->computeNote(); !note.empty())
            m_writer.log("[model] " + note);
    }
    return loaded;
}

// Returns nullopt, which keeps the recipe's plan, unless a sub-stem is asked and every asked stem
// comes straight from the first recipe model. Example: asked kick, snare, other with sources kick,
// snare, toms, hh gives outputs kick=[kick], snare=[snare], other=[toms, hh].
std::optional<RunPlan> SeparationJob::givenModelPlan(const RunPlan& recipePlan, const QStringList& asked)
{
    const bool subStemAsked = std::any_of(asked.begin(), asked.end(), [](const QString& stem) {
        const std::optional<StemCategory> category = StemCategory::category(stem);
        return category && category->isSubStem();
    });
    if (!subStemAsked || recipePlan.models.isEmpty())
        return std::nullopt;
    const QString name = recipePlan.models.front();
    // Loads the model at overlap 0 to read its source names. The model stays cached under its
    // plain name.
    const std::vector<std::string>& sources = model(text(name), 0)->sources();
    const auto has = [&sources](const QString& source) {
        return std::find(sources.begin(), sources.end(), text(source)) != sources.end();
    };
    Step step;
    step.kind = Step::Kind::model;
    step.model = name;
    step.input = RunPlan::kSong;
    step.text = QStringLiteral("Separating audio — may take several minutes");
    QStringList used;
    for (const QString& stem : asked) {
        if (stem == QLatin1String("other"))
            continue;
        QStringList made;
        if (has(stem))
            made = {stem};
        else if (stem == QLatin1String("cymbals")) {
            // Drum models that keep the cymbals apart: their sum is our cymbals.
            for (const QString& part :
                {QStringLiteral("hh"), QStringLiteral("ride"), QStringLiteral("crash")})
                if (has(part))
                    made.append(part);
        }
        // Any asked stem the model cannot give falls back to the recipe's plan.
        if (made.isEmpty())
            return std::nullopt;
        step.outputs.append({stem, made});
        used += made;
    }
    if (asked.contains(QLatin1String("other"))) {
        QStringList rest;
        for (const std::string& source : sources)
            if (!used.contains(QString::fromStdString(source)))
                rest.append(QString::fromStdString(source));
        // An asked "other" with no leftover sources also falls back to the recipe's plan.
        if (rest.isEmpty())
            return std::nullopt;
        step.outputs.append({QStringLiteral("other"), rest});
    }
    RunPlan plan;
    plan.steps = {step};
    plan.stems = asked;
    plan.models = {name};
    plan.recipe = recipePlan.recipe;
    return plan;
}

void SeparationJob::separate(
    const std::string& input, const std::string& outputDir, const std::vector<std::string>& stems)
{
    QStringList asked;
    for (const std::string& stem : stems)
        asked.append(QString::fromStdString(stem));
    QString reason;
    std::optional<RunPlan> plan = RunPlan::make(m_choice, asked, &reason, m_lookup, m_speeds);
    if (!plan)
        throw Failure(text(reason), "BAD_MODEL");
    if (m_givenModelFile) {
        if (std::optional<RunPlan> direct = givenModelPlan(*plan, asked))
            plan = std::move(direct);
    }
    // True when no step is a plain model or combine step, so only single passes and rules remain.
    // An empty plan also counts as one pass.
    const bool onePass = plan->steps.size()
        == std::count_if(plan->steps.begin(), plan->steps.end(),
            [](const Step& s) { return s.kind != Step::Kind::model && s.kind != Step::Kind::combine; });
    m_writer.log("[recipe] " + text(plan->recipe) + ": " + std::to_string(plan->steps.size()) + " step(s)");
    const std::string first = plan->models.isEmpty() ? std::string() : text(plan->models.front());
    m_writer.stage(onePass ? "Loading Demucs" : "Loading models", first);
    m_writer.log("[demucs-api] Loading model (downloads on first run)...");
    std::vector<std::string> models;
    for (const QString& name : plan->models)
        models.push_back(text(name));
    // Downloads happen for all of the plan's models before anything is loaded or computed.
    if (m_prefetch)
        m_prefetch(models, m_writer);
    // A one-model run loads its model before reading the song, as it always did.
    if (onePass && !first.empty())
        model(first, plan->steps.front().overlap);
    StopFlag::check();
    // 0.15 marks the models as ready. 0.28, after reading the song, follows, and the steps start
    // at 0.30.
    m_writer.progress(0.15);

    m_writer.log("[demucs-api] Reading: " + baseName(input));
    InputAudio audio(input, outputDir, [this](const std::string& line) { m_writer.log(line); });
    // An input without frames is reported by run() with code "INPUT".
    if (audio.frames() <= 0)
        throw InputAudio::Error("Could not read " + baseName(input) + ": it holds no audio");
    m_writer.progress(0.28);
    // The Run is a temporary, so its scratch files are removed at the end of this statement, or as
    // soon as execute() throws.
    Run(*this, *plan, audio, outputDir).execute();
    m_writer.progress(0.97);
    m_writer.log("[demucs-api] Done: " + std::to_string(m_results.size()) + " stem(s)");
}
