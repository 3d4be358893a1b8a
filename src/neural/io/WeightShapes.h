// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/io/Checkpoint.h"

#include <map>
#include <string>
#include <vector>

namespace vela::neural {

/// A checkpoint's weights by name, for their shapes. Lets a family check the shapes its hyper-parameters
/// imply against the weights before it builds the network, so a file that claims a far larger network than it
/// holds weights for is refused before that network is allocated. Errors are CheckpointError naming the file.
class WeightShapes
{
public:
    /// `state` must be a dictionary of names to tensors of `checkpoint`.
    WeightShapes(const Checkpoint& checkpoint, const PickleValuePtr& state);

    const std::map<std::string, const torch::Tensor*>& weights() const { return m_weights; }
    /// The weight `name`, or null when absent.
    const torch::Tensor* find(const std::string& name) const;
    /// Throws unless `name` is there and its first sizes are `leading`.
    void expectLeading(const std::string& name, const std::vector<int64_t>& leading) const;

    /// "[2, 3]", for messages.
    static std::string shapeText(c10::IntArrayRef sizes);

private:
    std::string m_path;
    std::map<std::string, const torch::Tensor*> m_weights;
};

} // namespace vela::neural
