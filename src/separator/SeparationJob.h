// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/StemFormat.h"
#include "separation/RunPlan.h"
#include "separator/ProtocolWriter.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class SourceModel;

/// One song from input file to stem files, reported on the protocol from "start" to
/// "complete" or "error". The run follows its RunPlan step by step: models on the song or on a
/// stem of the run, sums of tracks (averages, residuals), the fixed sub-stem rules. Each step
/// streams from files to files; tracks nobody asked for are hidden scratch files of the run,
/// removed however it ends, and every stem file is written atomically and announced when its
/// step is done. Models are obtained through `ModelProvider` on first need; a one-model job keeps
/// its model for the songs of a batch, a chain lets each go after its last step, so that it holds
/// one at a time. Blocking; one thread.
class SeparationJob
{
public:
    /// Loads (downloading when needed) a model by its catalogue name, to run with `overlap`
    /// chunks over each stretch of audio (0 = its config's); reports on the writer as it goes.
    /// Throws std::exception with a user-facing message, or StopFlag::Stopped.
    using ModelProvider
        = std::function<std::shared_ptr<SourceModel>(const std::string& model, int overlap, ProtocolWriter&)>;
    /// Downloads what the models of a run lack, before anything is computed.
    using ModelPrefetch = std::function<void(const std::vector<std::string>& models, ProtocolWriter&)>;
    /// Hears how fast a model ran with `overlap` (0 = its config's): wall seconds per second of
    /// audio.
    using SpeedReport = std::function<void(const std::string& model, int overlap, double secondsPerSecond)>;

    /// A failure with the protocol's error code ("INPUT", "MODEL_DOWNLOAD", "MODEL_FILE", …).
    class Failure : public std::runtime_error
    {
    public:
        Failure(const std::string& message, std::string code)
            : std::runtime_error(message)
            , m_code(std::move(code))
        {
        }
        const std::string& code() const { return m_code; }

    private:
        std::string m_code;
    };

    /// Every song's stems and sub-stems are written in `format`, as `choice` says.
    SeparationJob(ProtocolWriter& writer, RecipeChoice choice, ModelProvider provider, StemFormat format,
        RunPlan::Lookup lookup = ModelCatalog::find);

    void setPrefetch(ModelPrefetch prefetch) { m_prefetch = std::move(prefetch); }
    void setSpeedReport(SpeedReport report) { m_speedReport = std::move(report); }
    /// The speeds measured here, by which Best picks the models that fit its time.
    void setSpeeds(BestBudget::Speeds speeds) { m_speeds = std::move(speeds); }
    /// The provider serves one given model file whatever name is asked. When that model names
    /// asked sub-stems itself (a drum model's kick and snare), it runs on the input for every
    /// asked stem instead of the recipe's rules, which would derive them from stems it lacks.
    void setGivenModelFile(bool given) { m_givenModelFile = given; }

    /// Separates one song. Returns true after "complete", false after "error". Throws
    /// StopFlag::Stopped when a stop was requested; files not finished are gone by then.
    bool run(const std::string& input, const std::string& outputDir, const std::vector<std::string>& stems);

private:
    class Run;

    void separate(
        const std::string& input, const std::string& outputDir, const std::vector<std::string>& stems);
    std::shared_ptr<SourceModel> model(const std::string& name, int overlap);
    std::optional<RunPlan> givenModelPlan(const RunPlan& recipePlan, const QStringList& asked);

    ProtocolWriter& m_writer;
    RecipeChoice m_choice;
    ModelProvider m_provider;
    ModelPrefetch m_prefetch;
    SpeedReport m_speedReport;
    BestBudget::Speeds m_speeds;
    StemFormat m_format;
    bool m_givenModelFile = false;
    RunPlan::Lookup m_lookup;
    std::map<std::string, std::shared_ptr<SourceModel>> m_models;
    std::vector<std::pair<std::string, std::string>> m_results;
};
