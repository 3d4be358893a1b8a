// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

/// The model family that can produce a stem kind; `derived` is computed from another stem,
/// `none` cannot be produced by any shipped model. Descriptive only.
enum class SeparationBackend
{
    spleeter2,
    spleeter4,
    spleeter5,
    demucs4,
    demucs6,
    derived,
    none
};

namespace SeparationBackends {
/// The raw value, equal to the case name.
QString rawValue(SeparationBackend backend);
/// The backend for a raw value, or nothing.
std::optional<SeparationBackend> fromRawValue(const QString& raw);
} // namespace SeparationBackends
