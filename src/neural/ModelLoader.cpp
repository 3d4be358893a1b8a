// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/ModelLoader.h"

#include "neural/demucs/ModelBag.h"
#include "neural/io/CheckpointError.h"
#include "neural/mdx23c/MDX23CModel.h"
#include "neural/scnet/SCNetModel.h"

#include <functional>

namespace vela::neural {

namespace {

using Loader = std::function<std::shared_ptr<const SeparationModel>(const ModelFiles&)>;

const std::string& single(const ModelFiles& files)
{
    if (files.checkpoints.size() != 1)
        throw CheckpointError(
            "This model is one checkpoint; " + std::to_string(files.checkpoints.size()) + " were given");
    return files.checkpoints.front();
}

struct Family
{
    const char* name;
    Loader load;
};

// Every family the separator can run, by the name its files or the catalogue give.
const std::vector<Family>& families()
{
    static const std::vector<Family> table = {
        {"htdemucs", [](const ModelFiles& f) { return ModelBag::load(f.checkpoints, f.bagWeights); }},
        {"mdx23c", [](const ModelFiles& f) { return mdx23c::MDX23CModel::load(single(f), f.config); }},
        {"scnet", [](const ModelFiles& f) { return scnet::SCNetModel::load(single(f), f.config); }},
    };
    return table;
}

// Demucs packages carry their own class; the config-driven families are named by their config.
std::string familyOf(const ModelFiles& files)
{
    if (!files.family.empty())
        return files.family;
    if (files.config.empty())
        return "htdemucs";
    throw CheckpointError("The model family of " + files.config + " is not known; name it");
}

} // namespace

std::shared_ptr<const SeparationModel> loadModel(const ModelFiles& files)
{
    if (files.checkpoints.empty())
        throw CheckpointError("No model file was given");
    const std::string name = familyOf(files);
    for (const Family& family : families())
        if (name == family.name)
            return family.load(files);
    throw CheckpointError("The model family " + name + " is not supported");
}

} // namespace vela::neural
