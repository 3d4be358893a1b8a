// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SeparationBackend.h"

#include <array>

namespace {
// The order must match the enumerators of SeparationBackend, because rawValue indexes this array
// by the enum's integer value and fromRawValue casts the found index back. For example, index 3 is
// "demucs4", which maps to SeparationBackend::demucs4.
constexpr std::array kNames {"spleeter2", "spleeter4", "spleeter5", "demucs4", "demucs6", "derived", "none"};
}

namespace SeparationBackends {

QString rawValue(SeparationBackend backend)
{
    return QString::fromLatin1(kNames[static_cast<std::size_t>(backend)]);
}

std::optional<SeparationBackend> fromRawValue(const QString& raw)
{
    // A linear scan with an exact, case-sensitive match, so "Demucs4" or any unknown string gives
    // nothing.
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (raw == QLatin1String(kNames[i]))
            return static_cast<SeparationBackend>(i);
    }
    return std::nullopt;
}

} // namespace SeparationBackends
