// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/SeparationModel.h"

#include <memory>
#include <string>
#include <vector>

namespace vela::neural {

/// What it takes to load one model: its weight files (several for a Demucs bag), the family's
/// config file where the family has one, and the family's name when the files alone do not tell.
struct ModelFiles
{
    std::vector<std::string> checkpoints;
    std::vector<std::vector<float>> bagWeights; // Demucs bags only; empty = all 1
    std::string config; // YAML config of the families that have one
    std::string family; // e.g. "htdemucs"; empty = decided from the files
    int numOverlap = 0; // chunked families: chunks overlapping each frame; 0 = the config's
};

/// Loads a model of any supported family. Throws CheckpointError with one line naming the file,
/// field or weight that does not fit.
std::shared_ptr<const SeparationModel> loadModel(const ModelFiles& files);

} // namespace vela::neural
