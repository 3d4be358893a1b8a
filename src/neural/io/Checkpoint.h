// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/io/PickleValue.h"

#include <torch/types.h>

#include <string>
#include <vector>

namespace vela::neural {

/// A file written by torch.save: a ZIP holding a pickle (data.pkl) and one raw little-endian
/// storage per tensor (data/N). The pickle is returned as plain values; each tensor it
/// rebuilds becomes a Tensor value indexing `tensors` (float32, contiguous), and a
/// fractions.Fraction becomes an exact Float. Throws CheckpointError.
struct Checkpoint
{
    PickleValuePtr root;
    std::vector<torch::Tensor> tensors;
    std::string path;

    static Checkpoint read(const std::string& path);
};

} // namespace vela::neural
