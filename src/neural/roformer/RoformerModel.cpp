// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/RoformerModel.h"

#include "neural/common/OverlapAddApply.h"
#include "neural/common/StateDict.h"
#include "neural/io/Checkpoint.h"
#include "neural/io/CheckpointError.h"
#include "neural/io/YamlConfig.h"
#include "neural/roformer/BSRoformer.h"
#include "neural/roformer/MelBandRoformer.h"

#include <c10/core/InferenceMode.h>
#include <torch/torch.h>

namespace vela::neural {

namespace {

// The first attention layer of the first time transformer: its gates decide for all.
std::string firstGateKey(const RoformerOptions& o)
{
    // The time transformer is slot 1 of block 0 when a linear transformer takes slot 0, as
    // RoformerBase's constructor pushes them.
    return "layers.0." + std::string(o.linear_transformer_depth > 0 ? "1" : "0")
        + ".layers.0.0.to_gates.weight";
}

} // namespace

std::shared_ptr<RoformerModel> RoformerModel::load(const std::string& checkpointPath,
    const std::string& configPath, RoformerOptions::Family family, int numOverlap)
{
    // An empty config path is refused before any file is read.
    if (configPath.empty())
        throw CheckpointError("The model " + checkpointPath + " needs its YAML config (--model-config)");
    RoformerOptions options = RoformerOptions::fromConfig(YamlConfig::read(configPath), family);
    if (numOverlap > 0) {
        // The same limit fromConfig applies to the config's own value: with chunkSize 352800 the
        // overlap may be at most 35280.
        if (numOverlap > options.chunkSize / 10)
            throw CheckpointError("An overlap of " + std::to_string(numOverlap) + " leaves the chunks of "
                + configPath + " shorter than their fades");
        options.numOverlap = numOverlap;
    }
    const StateDict state = StateDict::of(Checkpoint::read(checkpointPath));
    // With no time transformer the key cannot exist; the one flag is given to every time and
    // frequency transformer.
    const bool gates = options.time_transformer_depth > 0 && state.has(firstGateKey(options));
    std::shared_ptr<RoformerBase> net;
    try {
        if (family == RoformerOptions::Family::BandSplit)
            net = std::make_shared<BSRoformer>(options, gates);
        else
            net = std::make_shared<MelBandRoformer>(options, gates);
    } catch (const std::invalid_argument& error) {
        // Settings that pass fromConfig can still clash in construction, such as a mel band layout
        // leaving a bin out; this is reported against the config.
        throw CheckpointError(
            configPath + ": the model's settings do not fit together (" + error.what() + ")");
    }
    state.loadInto(*net);
    net->eval();
    // The constructor is private, so make_shared cannot reach it; owning the model by shared_ptr
    // is what later lets makeApply call shared_from_this.
    return std::shared_ptr<RoformerModel>(new RoformerModel(options, std::move(net), gates));
}

RoformerModel::RoformerModel(RoformerOptions options, std::shared_ptr<RoformerBase> net, bool gates)
    : m_options(std::move(options))
    , m_net(std::move(net))
    , m_gates(gates)
    , m_sources(m_options.stems)
{
    // The complement comes last, matching the order in which makeApply's forward appends it.
    if (!m_options.complement.empty())
        m_sources.push_back(m_options.complement);
}

RoformerModel::~RoformerModel() = default;

torch::Tensor RoformerModel::forward(const torch::Tensor& audio) const
{
    // Inference mode turns off autograd tracking for the whole call.
    c10::InferenceMode inference;
    return m_net->forward(audio);
}

std::unique_ptr<ChunkedApply> RoformerModel::makeApply(
    int64_t totalFrames, ChunkedApply::Sink sink, ChunkedApply::SegmentCallback onSegment) const
{
    OverlapAddOptions geometry;
    geometry.chunkSize = m_options.chunkSize;
    geometry.numOverlap = m_options.numOverlap;
    geometry.channels = m_options.audioChannels();
    // Counts the complement too, so the overlap-add geometry matches what the forward lambda
    // returns.
    geometry.sources = static_cast<int64_t>(m_sources.size());
    const bool complement = !m_options.complement.empty();
    std::shared_ptr<const RoformerModel> self = shared_from_this(); // the apply keeps the model alive
    auto forward = [self, complement](const torch::Tensor& chunk) {
        torch::Tensor stems = self->forward(chunk);
        // Averaged over the chunks like the stem itself, chunk minus stem is mix minus stem.
        if (complement)
            stems = torch::cat({stems, chunk.unsqueeze(1) - stems}, 1);
        return stems;
    };
    return std::make_unique<OverlapAddApply>(
        std::move(forward), geometry, totalFrames, std::move(sink), std::move(onSegment));
}

} // namespace vela::neural
