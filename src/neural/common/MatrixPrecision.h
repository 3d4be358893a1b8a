// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vela::neural {

/// The number format of the matrix work (convolutions, linear layers, attention products).
/// bfloat16 rounds the operands to 8-bit mantissas and accumulates in float32; everything else
/// (norms, activations, transforms, the results between layers) stays float32.
enum class MatrixPrecision
{
    Float32,
    Bfloat16,
};

/// "float32" / "bfloat16".
const char* precisionName(MatrixPrecision precision);
/// nullopt for any other text.
std::optional<MatrixPrecision> parsePrecision(const std::string& text);

/// True where the CPU multiplies bfloat16 natively (AVX512-BF16 or AMX tiles); elsewhere the
/// conversions cost more than they save.
bool cpuHasBfloat16();
/// True where /proc/cpuinfo lists `flag` (e.g. "avx512f") for the CPU.
bool cpuHasFlag(const std::string& flag);

/// Products with a side narrower than this stay float32 in bfloat16 mode: the conversions and the
/// library's bfloat16 set-up cost more there than the narrower numbers save.
inline constexpr int64_t kNarrowestBfloat16Product = 64;

/// The precision the calling thread's scope set (float32 outside any).
MatrixPrecision currentMatrixPrecision();

/// What --precision resolves to, with a line for the log saying why.
struct PrecisionChoice
{
    MatrixPrecision precision = MatrixPrecision::Float32;
    std::string reason;
};
/// `choice`: "auto", "float32" or "bfloat16". auto takes bfloat16 only on a CPU with AMX tiles
/// (where it was measured at well over the 1.6x it must gain) and for a model measured to stay
/// accurate in it. bfloat16 asked for on a CPU without it falls back to float32.
PrecisionChoice choosePrecision(const std::string& choice, bool modelAccurateInBfloat16);

/// The matrix work of the calling thread in `precision` while the scope lives. Thread-local:
/// every thread that runs a model needs its own. Nests.
class MatrixPrecisionScope
{
public:
    explicit MatrixPrecisionScope(MatrixPrecision precision);
    ~MatrixPrecisionScope();
    MatrixPrecisionScope(const MatrixPrecisionScope&) = delete;
    MatrixPrecisionScope& operator=(const MatrixPrecisionScope&) = delete;

private:
    bool m_enabled = false;
    bool m_wasEnabled = false;
};

} // namespace vela::neural
