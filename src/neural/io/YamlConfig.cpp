// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/io/YamlConfig.h"

#include "neural/io/CheckpointError.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace vela::neural {

namespace {

// Model configs are a few kilobytes; the limits keep a hostile file (deep nesting, aliases
// expanding exponentially) from exhausting the stack or memory.
constexpr std::streamoff kMaxFileBytes = 4 << 20;
// The root is depth 0 and convert throws only above 64, so 65 levels of nesting are accepted.
constexpr int kMaxDepth = 64;
// 1 << 20 is 1,048,576 converted nodes, counted across scalars, lists and maps alike.
constexpr int64_t kMaxValues = 1 << 20;

using Kind = YamlValue::Kind;

bool oneOf(const std::string& s, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (s == w)
            return true;
    return false;
}

// A plain scalar, typed as the reference's YAML loader types it.
YamlValue typedScalar(const std::string& s)
{
    YamlValue v;
    // The checks run in order: null words, true words, false words, integer, float, then the
    // special float words; whatever is left is text. An empty scalar is null.
    if (oneOf(s, {"", "~", "null", "Null", "NULL"}))
        return v;
    if (oneOf(s, {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"})) {
        v.kind = Kind::Bool;
        v.boolean = true;
        return v;
    }
    if (oneOf(s, {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"})) {
        v.kind = Kind::Bool;
        return v;
    }
    // A scalar with no digit, such as "+" or "-", never reaches the numeric parses, so it ends as
    // text.
    const bool hasDigit = s.find_first_of("0123456789") != std::string::npos;
    if (hasDigit && s.find_first_not_of("+-0123456789") == std::string::npos) {
        errno = 0;
        char* end = nullptr;
        // Signs may sit anywhere, so "1-2" passes the character check; strtoll then stops early
        // and the end test rejects it. An out-of-range integer sets errno: "99999999999999999999"
        // fails here and the float branch reads it as 1e20.
        const long long n = std::strtoll(s.c_str(), &end, 10);
        if (errno == 0 && *end == '\0') {
            v.kind = Kind::Int;
            v.integer = n;
            return v;
        }
    }
    // "1e5" gives the float 100000 and ".5" gives 0.5; "1.2.3" stops strtod early and becomes
    // text, as does "0x10" because "x" is not an allowed character.
    if (hasDigit && s.find_first_not_of("+-0123456789.eE") == std::string::npos) {
        char* end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        if (*end == '\0') {
            v.kind = Kind::Float;
            v.number = d;
            return v;
        }
    }
    // These words have no digit, so they reach this list only after both numeric checks were
    // skipped.
    if (oneOf(s, {".inf", ".Inf", ".INF", "+.inf", "-.inf", ".nan", ".NaN", ".NAN"})) {
        v.kind = Kind::Float;
        // The sign comes from the first character: "-.inf" gives negative infinity, "+.inf" and
        // ".inf" positive.
        v.number = s.find("nan") != std::string::npos || s.find("NaN") != std::string::npos
                || s.find("NAN") != std::string::npos
            ? std::numeric_limits<double>::quiet_NaN()
            : (s[0] == '-' ? -1.0 : 1.0) * std::numeric_limits<double>::infinity();
        return v;
    }
    v.kind = Kind::String;
    v.text = s;
    return v;
}

class Converter
{
public:
    explicit Converter(std::string name)
        : m_name(std::move(name))
    {
    }

    // Called with depth 0 on the root; each list item and map value recurses at depth + 1.
    YamlValue convert(const YAML::Node& node, int depth)
    {
        if (depth > kMaxDepth)
            throw CheckpointError(m_name + " is not a usable model config: it nests too deeply");
        // Counts every call, so a node reached twice through an alias counts twice, which bounds
        // alias expansion as well as plain size.
        if (++m_values > kMaxValues)
            throw CheckpointError(m_name + " is not a usable model config: it is too large");
        YamlValue v;
        switch (node.Type()) {
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined:
            return v;
        case YAML::NodeType::Scalar:
            // "!" marks a quoted scalar, which stays text; "?" a plain one, typed by its form.
            if (node.Tag() == "!" || node.Tag() == "tag:yaml.org,2002:str") {
                // The explicit !!str tag also keeps the scalar as text.
                v.kind = Kind::String;
                v.text = node.Scalar();
                return v;
            }
            return typedScalar(node.Scalar());
        case YAML::NodeType::Sequence:
            // Lists and !!python/tuple alike.
            v.kind = Kind::List;
            for (const auto& item : node)
                v.items.push_back(convert(item, depth + 1));
            return v;
        case YAML::NodeType::Map:
            v.kind = Kind::Map;
            for (const auto& entry : node) {
                // Keys are kept as raw scalar text, never typed, so "1: x" has the key "1"; a list
                // or map used as a key is refused.
                if (!entry.first.IsScalar())
                    throw CheckpointError(m_name + " is not a usable model config: a key is not text");
                // Entries keep file order, duplicates included; YamlValue::find returns the first
                // of them.
                v.entries.emplace_back(entry.first.Scalar(), convert(entry.second, depth + 1));
            }
            return v;
        }
        return v;
    }

private:
    std::string m_name;
    int64_t m_values = 0;
};

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Null:
        return "empty";
    case Kind::Bool:
        return "true/false";
    case Kind::Int:
        return "a whole number";
    case Kind::Float:
        return "a number";
    case Kind::String:
        return "text";
    case Kind::List:
        return "a list";
    case Kind::Map:
        return "a section";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

} // namespace

const YamlValue* YamlValue::find(const std::string& key) const
{
    if (kind != Kind::Map)
        return nullptr;
    // Linear scan in file order; the first matching key wins.
    for (const auto& [k, v] : entries)
        if (k == key)
            return &v;
    return nullptr;
}

YamlConfig YamlConfig::read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CheckpointError("The model config " + path + " cannot be read");
    // The size is checked before reading, so a file over 4 MiB is refused without being loaded.
    in.seekg(0, std::ios::end);
    if (in.tellg() > kMaxFileBytes)
        throw CheckpointError(path + " is not a usable model config: it is too large");
    in.seekg(0);
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), path);
}

YamlConfig YamlConfig::parse(const std::string& text, const std::string& name)
{
    YamlConfig config;
    config.m_name = name;
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        // yaml-cpp counts mark lines from zero, so one is added to give the line as an editor
        // shows it.
        throw CheckpointError(
            name + " is not a usable model config: line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
    }
    config.m_root = Converter(name).convert(root, 0);
    // An empty document converts to Null, and a top-level list or scalar to its own kind, so both
    // are refused here.
    if (config.m_root.kind != Kind::Map)
        throw CheckpointError(name + " is not a usable model config: it holds no sections");
    return config;
}

const YamlValue* YamlConfig::find(const std::string& path) const
{
    const YamlValue* v = &m_root;
    size_t from = 0;
    // Each dot-separated part is looked up in the current map; a missing key or a non-map midway
    // makes v null and ends the loop. For "model.dim" it finds "model" in the root, then "dim" in
    // that map.
    while (v) {
        const size_t dot = path.find('.', from);
        v = v->find(path.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos)
            break;
        from = dot + 1;
    }
    // A key whose value is null, such as "dim: ~", counts as absent, so the fallback overloads
    // return their fallback for it.
    return v && v->kind != Kind::Null ? v : nullptr;
}

void YamlConfig::fail(const std::string& path, const std::string& problem) const
{
    throw CheckpointError(m_name + ": " + path + " " + problem);
}

const YamlValue& YamlConfig::require(const std::string& path) const
{
    const YamlValue* v = find(path);
    if (!v)
        fail(path, "is missing");
    return *v;
}

int64_t YamlConfig::integer(const std::string& path) const
{
    // Only Int passes; a float such as 3.0 is refused rather than truncated.
    const YamlValue& v = require(path);
    if (v.kind != Kind::Int)
        fail(path, std::string("must be a whole number, not ") + kindName(v.kind));
    return v.integer;
}

int64_t YamlConfig::integer(const std::string& path, int64_t fallback) const
{
    // A present value of the wrong kind still throws rather than falling back, since the strict
    // overload does the check; the same holds for the other fallback overloads.
    return find(path) ? integer(path) : fallback;
}

double YamlConfig::number(const std::string& path) const
{
    const YamlValue& v = require(path);
    // An Int is widened to double, so "lr: 1" reads as 1.0.
    if (v.kind == Kind::Int)
        return static_cast<double>(v.integer);
    if (v.kind != Kind::Float)
        fail(path, std::string("must be a number, not ") + kindName(v.kind));
    return v.number;
}

double YamlConfig::number(const std::string& path, double fallback) const
{
    return find(path) ? number(path) : fallback;
}

bool YamlConfig::flag(const std::string& path) const
{
    const YamlValue& v = require(path);
    if (v.kind != Kind::Bool)
        fail(path, std::string("must be true or false, not ") + kindName(v.kind));
    return v.boolean;
}

bool YamlConfig::flag(const std::string& path, bool fallback) const
{
    return find(path) ? flag(path) : fallback;
}

std::string YamlConfig::text(const std::string& path) const
{
    const YamlValue& v = require(path);
    if (v.kind != Kind::String)
        fail(path, std::string("must be text, not ") + kindName(v.kind));
    return v.text;
}

std::string YamlConfig::text(const std::string& path, const std::string& fallback) const
{
    return find(path) ? text(path) : fallback;
}

std::vector<int64_t> YamlConfig::integers(const std::string& path) const
{
    const YamlValue& v = require(path);
    if (v.kind != Kind::List)
        fail(path, std::string("must be a list of whole numbers, not ") + kindName(v.kind));
    std::vector<int64_t> out;
    for (const YamlValue& item : v.items) {
        // Every item must be an Int; an empty list gives an empty vector.
        if (item.kind != Kind::Int)
            fail(path, "must be a list of whole numbers");
        out.push_back(item.integer);
    }
    return out;
}

std::vector<std::string> YamlConfig::texts(const std::string& path) const
{
    const YamlValue& v = require(path);
    if (v.kind != Kind::List)
        fail(path, std::string("must be a list of names, not ") + kindName(v.kind));
    std::vector<std::string> out;
    for (const YamlValue& item : v.items) {
        // Items must be String: an unquoted yes or null is typed as Bool or Null and refused
        // unless quoted.
        if (item.kind != Kind::String)
            fail(path, "must be a list of names");
        out.push_back(item.text);
    }
    return out;
}

std::vector<std::string> YamlConfig::keys(const std::string& path) const
{
    std::vector<std::string> out;
    // An empty path means the root; an absent path or a non-map value gives an empty list rather
    // than an error.
    const YamlValue* v = path.empty() ? &m_root : find(path);
    if (v && v->kind == Kind::Map)
        for (const auto& entry : v->entries)
            out.push_back(entry.first);
    return out;
}

} // namespace vela::neural
