// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/io/WeightShapes.h"

#include "neural/io/CheckpointError.h"

#include <sstream>

namespace vela::neural {

using Kind = PickleValue::Kind;

WeightShapes::WeightShapes(const Checkpoint& c, const PickleValuePtr& state)
    : m_path(c.path)
{
    // A null state, or one that is not a dictionary, is refused before any entry is read.
    if (!state || state->kind != Kind::Dict)
        throw CheckpointError(c.path + " is not a usable model file: it holds no model weights");
    for (const auto& [key, value] : state->entries) {
        if (!key || !key->isString())
            throw CheckpointError(c.path + " is not a usable model file: a weight has no name");
        // The tensor value's integer is used as an index into the checkpoint's tensor list, so a
        // negative or out-of-range index is refused here rather than read past the list.
        if (!value || value->kind != Kind::Tensor || value->integer < 0
            || static_cast<size_t>(value->integer) >= c.tensors.size())
            throw CheckpointError(
                c.path + " is not a usable model file: the weight " + key->text + " is not a tensor");
        // Stores a pointer into c.tensors, so the map stays valid only while that checkpoint lives
        // and its tensor list is not resized; a name that repeats keeps its last tensor.
        m_weights[key->text] = &c.tensors[static_cast<size_t>(value->integer)];
    }
}

const torch::Tensor* WeightShapes::find(const std::string& name) const
{
    const auto it = m_weights.find(name);
    return it == m_weights.end() ? nullptr : it->second;
}

void WeightShapes::expectLeading(const std::string& name, const std::vector<int64_t>& leading) const
{
    const torch::Tensor* weight = find(name);
    if (!weight)
        throw CheckpointError(m_path + " lacks the model weight " + name);
    const auto sizes = weight->sizes();
    // A weight with fewer dimensions than leading fails, and an empty leading passes any weight.
    // For example sizes [256, 128, 3, 3] pass leading [256, 128], but [256] fails against it.
    bool ok = sizes.size() >= leading.size();
    for (size_t i = 0; ok && i < leading.size(); ++i)
        ok = sizes[i] == leading[i];
    if (!ok)
        throw CheckpointError(m_path + " has the model weight " + name + " of shape " + shapeText(sizes)
            + " where " + shapeText(leading) + " comes first; its settings do not match its weights");
}

std::string WeightShapes::shapeText(c10::IntArrayRef sizes)
{
    std::ostringstream out;
    out << '[';
    for (size_t i = 0; i < sizes.size(); ++i)
        out << (i ? ", " : "") << sizes[i];
    out << ']';
    return out.str();
}

} // namespace vela::neural
