// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/scnet/SCNetModel.h"

#include "neural/common/OverlapAddApply.h"
#include "neural/common/StateDict.h"
#include "neural/io/Checkpoint.h"
#include "neural/io/CheckpointError.h"
#include "neural/io/YamlConfig.h"

#include <c10/core/InferenceMode.h>

namespace vela::neural::scnet {

std::shared_ptr<SCNetModel> SCNetModel::load(
    const std::string& checkpointPath, const std::string& configPath, int numOverlap)
{
    // The network can only be built from the config, so loading without one is refused before the
    // checkpoint is read.
    if (configPath.empty())
        throw CheckpointError("The model " + checkpointPath + " needs its YAML config (--model-config)");
    SCNetOptions options = SCNetOptions::fromConfig(YamlConfig::read(configPath));
    if (numOverlap > 0) {
        // These are the same limits fromConfig applies to inference.num_overlap: at most 64
        // chunks, and a chunk that still spans at least one frame per overlap.
        if (numOverlap > 64 || options.chunk_size / numOverlap < 1)
            throw CheckpointError("An overlap of " + std::to_string(numOverlap) + " chunks is not supported");
        options.num_overlap = numOverlap;
    }
    SCNet net {nullptr};
    // Any exception the module constructors throw for settings that pass the checks but still
    // conflict is rethrown as a CheckpointError naming the config.
    try {
        net = SCNet(options);
    } catch (const std::exception& error) {
        throw CheckpointError(
            configPath + ": the model's settings do not fit together (" + error.what() + ")");
    }
    // Weights are loaded only after the network is built, because the module tree defines which
    // names the state dictionary must match.
    StateDict::of(Checkpoint::read(checkpointPath)).loadInto(*net);
    // eval() switches the modules to inference behaviour before the model is shared.
    net->eval();
    // The constructor is private, so make_shared cannot reach it. Owning the model through a
    // shared_ptr is what lets makeApply call shared_from_this.
    return std::shared_ptr<SCNetModel>(new SCNetModel(options, std::move(net)));
}

torch::Tensor SCNetModel::forward(const torch::Tensor& chunk) const
{
    // While this guard lives, tensors made by the network carry no autograd history.
    c10::InferenceMode inference;
    return m_net->forward(chunk);
}

std::unique_ptr<ChunkedApply> SCNetModel::makeApply(
    int64_t totalFrames, ChunkedApply::Sink sink, ChunkedApply::SegmentCallback onSegment) const
{
    // The overlap-add chunking is taken straight from the loaded options, so chunk length,
    // overlap, channels and source count match what forward returns.
    OverlapAddOptions geometry;
    geometry.chunkSize = m_options.chunk_size;
    geometry.numOverlap = m_options.num_overlap;
    geometry.channels = m_options.audio_channels;
    geometry.sources = static_cast<int64_t>(m_options.sources.size());
    std::shared_ptr<const SCNetModel> self = shared_from_this(); // the apply keeps the model alive
    return std::make_unique<OverlapAddApply>(
        [self](const torch::Tensor& chunk) { return self->forward(chunk); }, geometry, totalFrames,
        std::move(sink), std::move(onSegment));
}

} // namespace vela::neural::scnet
