// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/io/ModelSettings.h"

#include "neural/io/CheckpointError.h"

#include <cmath>

namespace vela::neural {

using Kind = PickleValue::Kind;

ModelSettings::ModelSettings(std::string path, PickleValuePtr kwargs)
    : m_path(std::move(path))
    , m_kwargs(std::move(kwargs))
{
}

void ModelSettings::unsupported(const std::string& name, const std::string& value) const
{
    throw CheckpointError(m_path + " uses a model setting the built-in separator does not support (" + name
        + " = " + value + ")");
}

void ModelSettings::wrongType(const std::string& name) const
{
    throw CheckpointError(
        m_path + " is not a usable model file: its setting " + name + " has the wrong type");
}

PickleValuePtr ModelSettings::get(const std::string& name) const
{
    return m_kwargs ? m_kwargs->get(name) : nullptr;
}

int64_t ModelSettings::integer(const std::string& name, int64_t fallback, int64_t min, int64_t max) const
{
    auto v = get(name);
    if (!v || v->kind == Kind::None)
        return fallback;
    int64_t out = 0;
    if (v->kind == Kind::Int)
        out = v->integer;
    else if (v->kind == Kind::Bool)
        out = v->boolean;
    else if (v->kind == Kind::Float && v->denominator == 0 && std::floor(v->number) == v->number
        && std::abs(v->number) < 1e15)
        out = static_cast<int64_t>(v->number);
    else
        wrongType(name);
    if (out < min || out > max)
        unsupported(name, std::to_string(out));
    return out;
}

double ModelSettings::number(const std::string& name, double fallback, double min, double max) const
{
    auto v = get(name);
    if (!v || v->kind == Kind::None)
        return fallback;
    double out = 0;
    if (v->kind == Kind::Int)
        out = static_cast<double>(v->integer);
    else if (v->kind == Kind::Float)
        out = v->number;
    else if (v->kind == Kind::Bool)
        out = v->boolean;
    else
        wrongType(name);
    if (!(out >= min && out <= max))
        unsupported(name, std::to_string(out));
    return out;
}

bool ModelSettings::flag(const std::string& name, bool fallback) const
{
    auto v = get(name);
    if (!v || v->kind == Kind::None)
        return fallback;
    if (v->kind == Kind::Bool)
        return v->boolean;
    if (v->kind == Kind::Int)
        return v->integer != 0;
    wrongType(name);
}

std::string ModelSettings::text(const std::string& name, const std::string& fallback) const
{
    auto v = get(name);
    if (!v || v->kind == Kind::None)
        return fallback;
    if (!v->isString())
        wrongType(name);
    return v->text;
}

void ModelSettings::require(const std::string& name, bool ok, const std::string& shown) const
{
    if (!ok)
        unsupported(name, shown);
}

} // namespace vela::neural
