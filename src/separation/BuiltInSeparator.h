// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/SeparationRequest.h"
#include "model/StemFormat.h"

#include <QString>
#include <QStringList>
#include <optional>

/// Which engine separates: the built-in program (no Python) or the user's Python.
enum class SeparationEngineKind
{
    builtIn,
    python
};
/// Standard: htdemucs; high: htdemucs_ft (four models, about four times slower).
enum class SeparationQuality
{
    standard,
    high
};

/// The built-in engine's side of a run: where vela-divud-separate is, which model a request
/// takes and the program's command line. Plain functions; any thread.
namespace BuiltInSeparator {

/// "builtin" / "python" and back; nothing for another text.
QString engineName(SeparationEngineKind kind);
std::optional<SeparationEngineKind> parseEngine(const QString& text);
/// "standard" / "high" and back.
QString qualityName(SeparationQuality quality);
std::optional<SeparationQuality> parseQuality(const QString& text);

/// vela-divud-separate beside the running executable, else in the install prefix's bin
/// folder; an empty string when neither exists.
QString findProgram();
/// htdemucs_6s when guitar or piano is wanted (the only model with them), else htdemucs, or
/// htdemucs_ft at high quality.
QString modelFor(const SeparationRequest& request, SeparationQuality quality);
/// The program's arguments for a run; `modelsDirectory` only when not empty, `format` only when
/// not the default 16-bit WAV.
QStringList arguments(const SeparationRequest& request, const QString& outputDirectory, const QString& model,
    const QString& modelsDirectory, StemFormat format);
/// The arguments of a program kept running for many songs of one request's stems: it reads
/// "INPUT<TAB>OUTPUT_DIR" lines from standard input.
QStringList sessionArguments(const SeparationRequest& request, const QString& model,
    const QString& modelsDirectory, StemFormat format);
/// The failure text when the program is missing.
QString notFoundText();

} // namespace BuiltInSeparator
