// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/io/PickleValue.h"

namespace vela::neural {

PickleValue::~PickleValue()
{
    std::vector<PickleValuePtr> pending;
    auto take = [&pending](PickleValue& v) {
        for (auto& item : v.items)
            pending.push_back(std::move(item));
        for (auto& [key, value] : v.entries) {
            pending.push_back(std::move(key));
            pending.push_back(std::move(value));
        }
        v.items.clear();
        v.entries.clear();
    };
    take(*this);
    while (!pending.empty()) {
        PickleValuePtr next = std::move(pending.back());
        pending.pop_back();
        // Only the last owner empties a value; its children then die here, one level at a time.
        if (next && next.use_count() == 1)
            take(*next);
    }
}

PickleValuePtr PickleValue::get(const std::string& key) const
{
    if (kind != Kind::Dict)
        return nullptr;
    for (const auto& [k, v] : entries)
        if (k && k->kind == Kind::String && k->text == key)
            return v;
    return nullptr;
}

std::string PickleValue::describe() const
{
    switch (kind) {
    case Kind::None:
        return "None";
    case Kind::Bool:
        return "a boolean";
    case Kind::Int:
        return "an integer";
    case Kind::Float:
        return "a number";
    case Kind::String:
        return "a text";
    case Kind::Bytes:
        return "bytes";
    case Kind::List:
        return "a list";
    case Kind::Tuple:
        return "a tuple";
    case Kind::Dict:
        return "a dictionary";
    case Kind::Global:
        return text + "." + name;
    case Kind::Reduce:
        return "a call of " + (items.empty() || !items[0] ? std::string("?") : items[0]->describe());
    case Kind::PersistentId:
        return "a persistent reference";
    case Kind::Tensor:
        return "a tensor";
    }
    return "a value";
}

} // namespace vela::neural
