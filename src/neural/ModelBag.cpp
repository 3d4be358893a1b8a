// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModelBag.h"

#include "CheckpointError.h"

namespace vela::neural {

std::shared_ptr<const ModelBag> ModelBag::load(
    const std::vector<std::string>& checkpointPaths, const std::vector<std::vector<float>>& weights)
{
    (void)weights;
    throw CheckpointError("Reading "
        + (checkpointPaths.empty() ? std::string("models") : checkpointPaths.front())
        + " is not yet supported");
}

ModelBag::~ModelBag() = default;
// These getters return the fields as stored. sources() and members() return references that stay
// valid for as long as the bag lives, and callers share the bag through shared_ptr<const
// ModelBag>.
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
const std::vector<ModelBag::Member>& ModelBag::members() const
{
    return m_members;
}

} // namespace vela::neural
