// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/SeparationRequest.h"
#include "model/StemFormat.h"
#include "separation/RecipeChoice.h"
#include "separation/SeparationQuality.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

/// Which engine separates: the built-in program (no Python) or the user's Python.
enum class SeparationEngineKind
{
    builtIn,
    python
};

/// The built-in engine's side of a run: where vela-divud-separate is, which model a request
/// takes and the program's command line. Plain functions; any thread.
namespace BuiltInSeparator {

/// "builtin" / "python" and back; nothing for another text.
QString engineName(SeparationEngineKind kind);
std::optional<SeparationEngineKind> parseEngine(const QString& text);
/// "standard" / "high" / "best" and back.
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
/// The quality with per-stem choices (malformed ones dropped).
RecipeChoice recipeChoice(SeparationQuality quality, const QMap<QString, QString>& modelChoices);
/// The arguments that carry a recipe choice beyond the one model: "--quality best" and
/// "--model STEM=A+B" per choice; nothing for Standard and High without choices.
QStringList recipeArguments(const RecipeChoice& choice);
/// What a song's record says it was made with, compared by a batch to skip it: the one model
/// for Standard and High (`modelFor`), else the choice in words and every model the plan uses,
/// so that a change of the recipe table or of a choice makes the song due again. Best's models
/// are those that fit its time with the speeds measured in `modelsDirectory` (empty = the
/// user's), as the program picks them.
QString recipeKey(
    const SeparationRequest& request, const RecipeChoice& choice, const QString& modelsDirectory = {});
/// Every model a run of `request` uses under `choice`, in order; empty when it cannot be planned.
QStringList recipeModels(
    const SeparationRequest& request, const RecipeChoice& choice, const QString& modelsDirectory = {});
/// Per parent stem, the sub-stems of such a run that sum to it (RunPlan::partitions).
QHash<QString, QStringList> recipePartitions(
    const SeparationRequest& request, const RecipeChoice& choice, const QString& modelsDirectory = {});

/// The failure text when the program is missing.
QString notFoundText();

} // namespace BuiltInSeparator
