// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/StateDict.h"

#include "neural/io/Checkpoint.h"
#include "neural/io/CheckpointError.h"
#include "neural/io/WeightShapes.h"

#include <torch/torch.h>

#include <set>
#include <sstream>

namespace vela::neural {

namespace {

using Kind = PickleValue::Kind;

} // namespace

StateDict StateDict::of(const Checkpoint& checkpoint)
{
    PickleValuePtr dict = checkpoint.root;
    if (!dict || dict->kind != Kind::Dict)
        throw CheckpointError(checkpoint.path + " is not a usable model file: it holds no model weights");
    // Each wrapper name is looked up in the dict reached so far, so a chain such as state then
    // state_dict is followed. A name whose value is missing or not a dict is skipped.
    for (const char* wrapper : {"state", "state_dict", "model_state_dict", "best_state"})
        if (PickleValuePtr inner = dict->get(wrapper); inner && inner->kind == Kind::Dict)
            dict = inner;
    StateDict out;
    out.m_path = checkpoint.path;
    // Weights saved from a data-parallel wrapper all start with "module.".
    bool wrapped = !dict->entries.empty();
    for (const auto& entry : dict->entries)
        wrapped
            = wrapped && entry.first && entry.first->isString() && entry.first->text.rfind("module.", 0) == 0;
    for (const auto& [key, value] : dict->entries) {
        if (!key || !key->isString())
            throw CheckpointError(checkpoint.path + " is not a usable model file: a weight has no name");
        if (!value || value->kind != Kind::Tensor)
            throw CheckpointError(checkpoint.path + " is not a usable model file: the weight " + key->text
                + " is not a tensor");
        // substr(7) removes the seven characters of "module.". A tensor value holds an index into
        // checkpoint.tensors, and at() throws std::out_of_range if that index is past the end.
        out.m_weights[wrapped ? key->text.substr(7) : key->text]
            = checkpoint.tensors.at(static_cast<size_t>(value->integer));
    }
    // Only reachable with an empty dict, since any bad entry has already thrown.
    if (out.m_weights.empty())
        throw CheckpointError(checkpoint.path + " is not a usable model file: it holds no model weights");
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
    // An in-place copy into a leaf parameter that requires grad is refused while autograd is
    // recording.
    torch::NoGradGuard noGrad;
    std::vector<std::pair<std::string, torch::Tensor>> targets;
    // Recursing into submodules gives dotted names such as "lstm.weight_ih_l0", matching the
    // checkpoint's keys.
    for (auto& item : net.named_parameters(true))
        targets.emplace_back(item.key(), item.value());
    // Buffers a model registers (running statistics of batch norms) are weights too.
    for (auto& item : net.named_buffers(true))
        targets.emplace_back(item.key(), item.value());
    // param shares storage with the module's own tensor, so copy_ writes into net itself.
    for (auto& [name, param] : targets) {
        const torch::Tensor* weight = find(name);
        if (!weight)
            throw CheckpointError(m_path + " lacks the model weight " + name);
        // Shapes must match exactly, because copy_ would otherwise broadcast a smaller weight
        // without complaint.
        if (weight->sizes() != param.sizes())
            throw CheckpointError(m_path + " has the model weight " + name + " of shape "
                + WeightShapes::shapeText(weight->sizes()) + " where "
                + WeightShapes::shapeText(param.sizes()) + " is expected");
        param.copy_(*weight);
        used.insert(name);
    }
    // This check runs after every target is copied, so net is already loaded when a leftover
    // weight throws.
    for (const auto& [name, tensor] : m_weights)
        if (!used.count(name))
            throw CheckpointError(m_path + " has the unexpected model weight " + name
                + "; its config does not match its weights");
}

} // namespace vela::neural
