// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vela::neural {

struct PickleValue;
using PickleValuePtr = std::shared_ptr<PickleValue>;

/// One value of an unpickled object graph. Calls and persistent ids stay symbolic
/// (Reduce, PersistentId, Global): the caller decides which ones it understands.
struct PickleValue
{
    enum class Kind
    {
        None,
        Bool,
        Int,
        Float,
        String,
        Bytes,
        List,
        Tuple,
        Dict,
        Global,
        Reduce,
        PersistentId,
        Tensor
    };

    Kind kind = Kind::None;
    bool boolean = false;
    int64_t integer = 0; // Int; Tensor: index into the checkpoint's tensors
    double number = 0; // Float
    int64_t denominator = 0; // Float made from an exact fraction: integer / denominator (else 0)
    std::string text; // String, Bytes; Global: module
    std::string name; // Global: name
    std::vector<PickleValuePtr>
        items; // List, Tuple; Reduce: {callable, args, state or null}; PersistentId: {pid}
    std::vector<std::pair<PickleValuePtr, PickleValuePtr>> entries; // Dict, in insertion order

    PickleValue() = default;
    explicit PickleValue(Kind k)
        : kind(k)
    {
    }
    PickleValue(const PickleValue&) = delete;
    PickleValue& operator=(const PickleValue&) = delete;
    /// Frees nested values without recursion, so a deeply nested file cannot exhaust the stack.
    ~PickleValue();

    static PickleValuePtr make(Kind k) { return std::make_shared<PickleValue>(k); }
    bool isString() const { return kind == Kind::String; }
    bool isGlobal(const char* module, const char* globalName) const
    {
        return kind == Kind::Global && text == module && name == globalName;
    }
    /// Dict lookup by string key; null when absent or not a dict.
    PickleValuePtr get(const std::string& key) const;
    /// A short description of the kind, for error messages.
    std::string describe() const;
};

} // namespace vela::neural
