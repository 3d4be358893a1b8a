// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>

#include <map>
#include <string>

namespace vela::neural {

struct Checkpoint;

/// The named weights of a checkpoint that holds a plain state dict, as the trainers save them:
/// at the top, or wrapped under "state_dict", "state", "model_state_dict" or "best_state"; a
/// "module." prefix on every name (a data-parallel wrapper's) is dropped.
class StateDict
{
public:
    /// Throws CheckpointError naming the file when it holds no such dict.
    static StateDict of(const Checkpoint& checkpoint);

    bool has(const std::string& name) const { return m_weights.count(name) > 0; }
    /// Null when absent.
    const torch::Tensor* find(const std::string& name) const;

    /// Copies every parameter and buffer of `net` from the weight of the same name. Throws CheckpointError
    /// naming the first weight that is missing, has another shape, or is left over.
    void loadInto(torch::nn::Module& net) const;

private:
    std::string m_path;
    std::map<std::string, torch::Tensor> m_weights;
};

} // namespace vela::neural
