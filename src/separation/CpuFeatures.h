// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

/// What the processor can do that the built-in engine's choices depend on. Any thread.
namespace CpuFeatures {

/// True when the "flags" line of a /proc/cpuinfo text lists `flag` as a whole word.
bool listsFlag(const QByteArray& cpuinfo, const QByteArray& flag);
/// True when the processor multiplies bfloat16 natively (AVX512-BF16 or AMX tiles), read once.
bool multipliesBfloat16();

} // namespace CpuFeatures
