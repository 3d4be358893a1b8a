// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/ModelLoader.h"

#include "neural/demucs/ModelBag.h"
#include "neural/hdemucs/HDemucsModel.h"
#include "neural/io/CheckpointError.h"
#include "neural/io/YamlConfig.h"
#include "neural/mdx23c/MDX23CModel.h"
#include "neural/roformer/RoformerModel.h"
#include "neural/scnet/SCNetModel.h"

#include <functional>

namespace vela::neural {

namespace {

using Loader = std::function<std::shared_ptr<const SeparationModel>(const ModelFiles&)>;

const std::string& single(const ModelFiles& files)
{
    // For families with a single weight file. Passing two files, for example, throws "This model
    // is one checkpoint; 2 were given".
    if (files.checkpoints.size() != 1)
        throw CheckpointError(
            "This model is one checkpoint; " + std::to_string(files.checkpoints.size()) + " were given");
    return files.checkpoints.front();
}

std::shared_ptr<const SeparationModel> roformer(const ModelFiles& files, RoformerOptions::Family family)
{
    // Both Roformer families share this loader and differ only in the family value passed on.
    return RoformerModel::load(single(files), files.config, family, files.numOverlap);
}

struct Family
{
    // The name is matched exactly, with case, against the name that familyOf returns.
    const char* name;
    Loader load;
};

// Every family the separator can run, by the name its files or the catalogue give.
const std::vector<Family>& families()
{
    // The table is built once, on the first call, and the entries are tried in order. htdemucs is
    // the only family given every checkpoint and the bag weights; every other family goes through
    // single().
    static const std::vector<Family> table = {
        {"htdemucs", [](const ModelFiles& f) { return ModelBag::load(f.checkpoints, f.bagWeights); }},
        {"bs_roformer", [](const ModelFiles& f) { return roformer(f, RoformerOptions::Family::BandSplit); }},
        {"mel_band_roformer",
            [](const ModelFiles& f) { return roformer(f, RoformerOptions::Family::MelBand); }},
        {"mdx23c",
            [](const ModelFiles& f) { return mdx23c::MDX23CModel::load(single(f), f.config, f.numOverlap); }},
        {"scnet",
            [](const ModelFiles& f) { return scnet::SCNetModel::load(single(f), f.config, f.numOverlap); }},
        {"hdemucs",
            [](const ModelFiles& f) {
                return hdemucs::HDemucsModel::load(single(f), f.config, f.numOverlap);
            }},
    };
    return table;
}

// Demucs packages carry their own class; a config-driven family is named by the caller, or
// recognised by the option only its config has.
std::string familyOf(const ModelFiles& files)
{
    // A family named by the caller wins outright, and the config is not read.
    if (!files.family.empty())
        return files.family;
    // Without a config, the files are taken to be a Demucs package.
    if (files.config.empty())
        return "htdemucs";
    const YamlConfig config = YamlConfig::read(files.config);
    // The trainer's Demucs configs name their network class at the top, its settings below.
    if (const YamlValue* model = config.find("model");
        model && model->kind == YamlValue::Kind::String && model->text == "hdemucs")
        return "hdemucs";
    // The keys are tried in this order and the first one present decides the family. A config with
    // several of them gets the earliest family in this list.
    if (config.find("model.freqs_per_bands"))
        return "bs_roformer";
    if (config.find("model.num_bands"))
        return "mel_band_roformer";
    if (config.find("model.num_subbands"))
        return "mdx23c";
    if (config.find("model.band_SR"))
        return "scnet";
    // No known key was found, so the caller must name the family.
    throw CheckpointError("The model family of " + files.config + " is not known; name it (--model-type)");
}

} // namespace

std::shared_ptr<const SeparationModel> loadModel(const ModelFiles& files)
{
    // The empty case is rejected first, so neither familyOf nor single() ever sees an empty list.
    if (files.checkpoints.empty())
        throw CheckpointError("No model file was given");
    const std::string name = familyOf(files);
    // A name given by the caller that is not in the table falls through to the error below.
    for (const Family& family : families())
        if (name == family.name)
            return family.load(files);
    // For example, a family of "foo" throws "The model family foo is not supported".
    throw CheckpointError("The model family " + name + " is not supported");
}

} // namespace vela::neural
