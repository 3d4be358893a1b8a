// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/io/PickleValue.h"

#include <cstdint>
#include <string>

namespace vela::neural {

/// The hyper-parameters of a model file (its kwargs dictionary), each read with the range the
/// published models of its family use, so that a file asking for a network or a segment far
/// beyond them is refused with one clear line before anything is built. Errors are
/// CheckpointError naming the file.
class ModelSettings
{
public:
    ModelSettings(std::string path, PickleValuePtr kwargs);

    /// The raw value, or null when absent.
    PickleValuePtr get(const std::string& name) const;
    /// An integer (an integral float or a bool too) in [min, max]; `fallback` when absent or None.
    int64_t integer(const std::string& name, int64_t fallback, int64_t min, int64_t max) const;
    /// A number in [min, max]; `fallback` when absent or None.
    double number(const std::string& name, double fallback, double min, double max) const;
    bool flag(const std::string& name, bool fallback) const;
    std::string text(const std::string& name, const std::string& fallback) const;

    /// Refuses the setting `name`, shown as `shown`, unless `ok`.
    void require(const std::string& name, bool ok, const std::string& shown) const;
    /// "… uses a model setting the built-in separator does not support (name = value)".
    [[noreturn]] void unsupported(const std::string& name, const std::string& value) const;
    [[noreturn]] void wrongType(const std::string& name) const;

private:
    std::string m_path;
    PickleValuePtr m_kwargs;
};

} // namespace vela::neural
