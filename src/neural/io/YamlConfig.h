// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela::neural {

/// One value of a model config: the reference's YAML files hold maps of plain scalars and
/// lists (a `!!python/tuple` is read as a list). Plain scalars are typed as YAML 1.1 would
/// (null, true/false, integers, floats); quoted ones stay text.
struct YamlValue
{
    enum class Kind
    {
        Null,
        Bool,
        Int,
        Float,
        String,
        List,
        Map
    };

    Kind kind = Kind::Null;
    bool boolean = false;
    int64_t integer = 0;
    double number = 0;
    std::string text;
    std::vector<YamlValue> items; // List
    std::vector<std::pair<std::string, YamlValue>> entries; // Map, in file order

    /// Map lookup; null when absent or not a map.
    const YamlValue* find(const std::string& key) const;
};

/// A model's YAML config, read whole, with typed look-ups by dotted path ("model.dim").
/// Every failure throws CheckpointError with one line naming the file and the field.
class YamlConfig
{
public:
    static YamlConfig read(const std::string& path);
    static YamlConfig parse(const std::string& text, const std::string& name);

    const std::string& name() const { return m_name; }
    const YamlValue& root() const { return m_root; }
    bool has(const std::string& path) const { return find(path) != nullptr; }
    /// Null when the path is absent or its value is null.
    const YamlValue* find(const std::string& path) const;

    int64_t integer(const std::string& path) const;
    int64_t integer(const std::string& path, int64_t fallback) const;
    double number(const std::string& path) const; // an integer is a number too
    double number(const std::string& path, double fallback) const;
    bool flag(const std::string& path) const;
    bool flag(const std::string& path, bool fallback) const;
    std::string text(const std::string& path) const;
    std::string text(const std::string& path, const std::string& fallback) const;
    std::vector<int64_t> integers(const std::string& path) const;
    std::vector<std::string> texts(const std::string& path) const;
    /// Keys of the map at `path` (empty when absent), in file order.
    std::vector<std::string> keys(const std::string& path) const;

    /// Throws the config error "<file>: <path> <problem>".
    [[noreturn]] void fail(const std::string& path, const std::string& problem) const;

private:
    const YamlValue& require(const std::string& path) const;

    std::string m_name;
    YamlValue m_root;
};

} // namespace vela::neural
