// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/StateDict.h"

#include "neural/io/Checkpoint.h"
#include "neural/io/CheckpointError.h"

#include <torch/torch.h>

#include <set>
#include <sstream>

namespace vela::neural {

namespace {

using Kind = PickleValue::Kind;

std::string shapeText(c10::IntArrayRef sizes)
{
    std::ostringstream out;
    out << '[';
    for (size_t i = 0; i < sizes.size(); ++i)
        out << (i ? ", " : "") << sizes[i];
    out << ']';
    return out.str();
}

} // namespace

StateDict StateDict::of(const Checkpoint& checkpoint)
{
    PickleValuePtr dict = checkpoint.root;
    if (!dict || dict->kind != Kind::Dict)
        throw CheckpointError(checkpoint.path + " is not a usable model file: it holds no model weights");
    // best_state: the training packages of the SCNet authors.
    for (const char* wrapper : {"state", "state_dict", "model_state_dict", "best_state"})
        if (PickleValuePtr inner = dict->get(wrapper); inner && inner->kind == Kind::Dict)
            dict = inner;
    StateDict out;
    out.m_path = checkpoint.path;
    for (const auto& [key, value] : dict->entries) {
        if (!key || !key->isString())
            throw CheckpointError(checkpoint.path + " is not a usable model file: a weight has no name");
        if (!value || value->kind != Kind::Tensor)
            throw CheckpointError(checkpoint.path + " is not a usable model file: the weight " + key->text
                + " is not a tensor");
        out.m_weights[key->text] = checkpoint.tensors.at(static_cast<size_t>(value->integer));
    }
    if (out.m_weights.empty())
        throw CheckpointError(checkpoint.path + " is not a usable model file: it holds no model weights");
    // Data-parallel training saves every name under "module.".
    const std::string prefix = "module.";
    bool prefixed = true;
    for (const auto& [name, weight] : out.m_weights)
        prefixed = prefixed && name.compare(0, prefix.size(), prefix) == 0;
    if (prefixed) {
        std::map<std::string, torch::Tensor> stripped;
        for (auto& [name, weight] : out.m_weights)
            stripped.emplace(name.substr(prefix.size()), std::move(weight));
        out.m_weights = std::move(stripped);
    }
    return out;
}

const torch::Tensor* StateDict::find(const std::string& name) const
{
    const auto it = m_weights.find(name);
    return it == m_weights.end() ? nullptr : &it->second;
}

void StateDict::loadInto(torch::nn::Module& net) const
{
    std::set<std::string> used;
    torch::NoGradGuard noGrad;
    // Buffers too: a batch norm's running statistics are weights of the file like any other.
    auto tensors = net.named_parameters(true);
    for (auto& item : net.named_buffers(true))
        tensors.insert(item.key(), item.value());
    for (auto& item : tensors) {
        const std::string& name = item.key();
        torch::Tensor& param = item.value();
        const torch::Tensor* weight = find(name);
        if (!weight)
            throw CheckpointError(m_path + " lacks the model weight " + name);
        if (weight->sizes() != param.sizes())
            throw CheckpointError(m_path + " has the model weight " + name + " of shape "
                + shapeText(weight->sizes()) + " where " + shapeText(param.sizes()) + " is expected");
        param.copy_(*weight);
        used.insert(name);
    }
    for (const auto& [name, tensor] : m_weights)
        if (!used.count(name))
            throw CheckpointError(m_path + " has the unexpected model weight " + name
                + "; its config does not match its weights");
}

} // namespace vela::neural
