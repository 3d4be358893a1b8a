// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/ModelBag.h"

#include "neural/demucs/HTDemucsModel.h"
#include "neural/demucs/StreamingApply.h"
#include "neural/io/Checkpoint.h"
#include "neural/io/CheckpointError.h"

#include <algorithm>

namespace vela::neural {

// The first model fixes the bag's sources, sample rate and channels, and each later one must match
// them. The bag's segment becomes the shortest of all its models.
std::shared_ptr<const ModelBag> ModelBag::load(
    const std::vector<std::string>& checkpointPaths, const std::vector<std::vector<float>>& weights)
{
    if (checkpointPaths.empty())
        throw CheckpointError("No model file was given");
    // Weights are all or nothing: either none are given, or there is one row per model.
    if (!weights.empty() && weights.size() != checkpointPaths.size())
        throw CheckpointError("The model bag has " + std::to_string(checkpointPaths.size())
            + " models but weights for " + std::to_string(weights.size()));
    std::shared_ptr<ModelBag> bag(new ModelBag());
    for (size_t m = 0; m < checkpointPaths.size(); ++m) {
        const std::string& path = checkpointPaths[m];
        // Each path is read and fully loaded before the next, so one bad file stops the whole load
        // with its CheckpointError.
        auto model = HTDemucsModel::fromCheckpoint(Checkpoint::read(path));
        const HTDemucsOptions& o = model->options();
        if (m == 0) {
            bag->m_sources = o.sources;
            bag->m_sampleRate = static_cast<int>(o.samplerate);
            bag->m_audioChannels = static_cast<int>(o.audio_channels);
            bag->m_segmentSeconds = o.segmentSeconds();
        } else if (o.sources != bag->m_sources || o.samplerate != bag->m_sampleRate
            || o.audio_channels != bag->m_audioChannels) {
            throw CheckpointError(path
                + " does not fit the other models of its bag (different sources, sample rate "
                  "or channels)");
        }
        bag->m_segmentSeconds = std::min(bag->m_segmentSeconds, o.segmentSeconds());
        // Without explicit weights, each model counts fully, with 1 per source.
        std::vector<float> w(o.sources.size(), 1.0f);
        if (!weights.empty()) {
            if (weights[m].size() != o.sources.size())
                throw CheckpointError("The weights of " + path + " do not match its "
                    + std::to_string(o.sources.size()) + " sources");
            w = weights[m];
        }
        bag->m_members.push_back({std::move(model), std::move(w)});
    }
    // A source with no weight in any model would come out as 0/0.
    for (size_t k = 0; k < bag->m_sources.size(); ++k) {
        float total = 0;
        for (const auto& member : bag->m_members)
            total += member.weights[k];
        // The negated test also refuses a NaN total, not only sums that are zero or negative.
        if (!(total > 0))
            throw CheckpointError("The model bag gives the source " + bag->m_sources[k] + " no weight");
    }
    return bag;
}

ModelBag::~ModelBag() = default;
const std::vector<std::string>& ModelBag::sources() const
{
    return m_sources;
}
int ModelBag::sampleRate() const
{
    return m_sampleRate;
}
int ModelBag::audioChannels() const
{
    return m_audioChannels;
}
double ModelBag::segmentSeconds() const
{
    return m_segmentSeconds;
}
int64_t ModelBag::chunkFrames() const
{
    // For example, 10 s at 44100 Hz gives 441000 frames; fractional frames are truncated.
    return static_cast<int64_t>(m_segmentSeconds * m_sampleRate);
}
std::unique_ptr<ChunkedApply> ModelBag::makeApply(
    int64_t totalFrames, ChunkedApply::Sink sink, ChunkedApply::SegmentCallback onSegment) const
{
    // shared_from_this works because load creates every bag through a shared_ptr. The apply holds
    // that pointer, which keeps the bag alive while the apply exists.
    return std::make_unique<StreamingApply>(
        shared_from_this(), totalFrames, std::move(sink), std::move(onSegment));
}
const std::vector<ModelBag::Member>& ModelBag::members() const
{
    return m_members;
}

} // namespace vela::neural
