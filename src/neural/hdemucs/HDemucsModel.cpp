// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/hdemucs/HDemucsModel.h"

#include "neural/common/OverlapAddApply.h"
#include "neural/common/StateDict.h"
#include "neural/io/Checkpoint.h"
#include "neural/io/CheckpointError.h"
#include "neural/io/YamlConfig.h"

#include <c10/core/InferenceMode.h>
#include <c10/util/Exception.h>

namespace vela::neural::hdemucs {

// Each step can throw CheckpointError: reading the config, the overlap override, building the
// network, loading the weights and a silent trial pass. A model is returned only after all of them
// have succeeded.
std::shared_ptr<HDemucsModel> HDemucsModel::load(
    const std::string& checkpointPath, const std::string& configPath, int numOverlap)
{
    if (configPath.empty())
        throw CheckpointError("The model " + checkpointPath + " needs its YAML config (--model-config)");
    HDemucsOptions options = HDemucsOptions::fromConfig(YamlConfig::read(configPath));
    if (numOverlap > 0) {
        // The cap of 64 is the same bound the config's inference.num_overlap gets. The second test
        // refuses a hop of zero frames: with a chunk_size of 1,764,000 (44100 × 40), 64 chunks
        // still gives 27,562 frames between chunk starts.
        if (numOverlap > 64 || options.chunk_size / numOverlap < 1)
            throw CheckpointError("An overlap of " + std::to_string(numOverlap) + " chunks is not supported");
        options.num_overlap = numOverlap;
    }
    HTDemucs net {nullptr};
    try {
        // Building the network checks its own shapes and reports a conflict as c10::Error. That
        // error is turned into a CheckpointError naming the config file, not the checkpoint.
        net = HTDemucs(options.net);
    } catch (const c10::Error& error) {
        throw CheckpointError(configPath + ": the model's settings do not fit together ("
            + error.what_without_backtrace() + ")");
    }
    // The weights are loaded into the freshly built network before eval(), so the trial pass below
    // already runs with the checkpoint's values.
    StateDict::of(Checkpoint::read(checkpointPath)).loadInto(*net);
    net->eval();
    // The time and frequency branches must meet at the same length; a short silent pass tells
    // now, not in the middle of a song, whether the strides and the STFT agree.
    try {
        c10::InferenceMode inference;
        // One batch of nfft silent frames on every channel.
        net->forward(torch::zeros({1, options.net.audio_channels, options.net.nfft}));
    } catch (const std::exception&) {
        throw CheckpointError(configPath
            + ": the model's settings do not fit together (the time and "
              "frequency branches do not meet)");
    }
    // The constructor is private, so make_shared cannot reach it. Holding the model in a
    // shared_ptr is what lets makeApply call shared_from_this.
    return std::shared_ptr<HDemucsModel>(new HDemucsModel(options, std::move(net)));
}

torch::Tensor HDemucsModel::forward(const torch::Tensor& chunk) const
{
    // InferenceMode keeps autograd from recording anything while the weights are used.
    c10::InferenceMode inference;
    return m_net->forward(chunk);
}

std::unique_ptr<ChunkedApply> HDemucsModel::makeApply(
    int64_t totalFrames, ChunkedApply::Sink sink, ChunkedApply::SegmentCallback onSegment) const
{
    OverlapAddOptions geometry;
    // With num_overlap 4 and a chunk_size of 1,764,000, a chunk starts every 441,000 frames, so
    // each frame past the first chunk is covered by four chunks.
    geometry.chunkSize = m_options.chunk_size;
    geometry.numOverlap = m_options.num_overlap;
    geometry.channels = m_options.net.audio_channels;
    geometry.sources = static_cast<int64_t>(m_options.net.sources.size());
    geometry.fadeAndReflect = false;
    std::shared_ptr<const HDemucsModel> self = shared_from_this(); // the apply keeps the model alive
    return std::make_unique<OverlapAddApply>(
        [self](const torch::Tensor& chunk) { return self->forward(chunk); }, geometry, totalFrames,
        std::move(sink), std::move(onSegment));
}

} // namespace vela::neural::hdemucs
