// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/BuiltInSeparator.h"

#include "separation/ModelStore.h"
#include "separation/RunPlan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace BuiltInSeparator {

namespace {

// findProgram looks for this file name in both of its places.
const QString kProgramName = QStringLiteral("vela-divud-separate");

// A directory, or a file of that name that cannot be executed, does not count.
bool isProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString engineName(SeparationEngineKind kind)
{
    // Every kind other than builtIn maps to "python", and parseEngine reverses these texts
    // exactly.
    return kind == SeparationEngineKind::builtIn ? QStringLiteral("builtin") : QStringLiteral("python");
}

std::optional<SeparationEngineKind> parseEngine(const QString& text)
{
    if (text == QLatin1String("builtin"))
        return SeparationEngineKind::builtIn;
    if (text == QLatin1String("python"))
        return SeparationEngineKind::python;
    return std::nullopt;
}

QString qualityName(SeparationQuality quality)
{
    // Standard breaks out to the shared return below, which also covers any value not listed as a
    // case.
    switch (quality) {
    case SeparationQuality::standard:
        break;
    case SeparationQuality::high:
        return QStringLiteral("high");
    case SeparationQuality::best:
        return QStringLiteral("best");
    }
    return QStringLiteral("standard");
}

// The match is exact and case-sensitive, so "Best" gives nothing.
std::optional<SeparationQuality> parseQuality(const QString& text)
{
    if (text == QLatin1String("standard"))
        return SeparationQuality::standard;
    if (text == QLatin1String("high"))
        return SeparationQuality::high;
    if (text == QLatin1String("best"))
        return SeparationQuality::best;
    return std::nullopt;
}

QString findProgram()
{
    // The copy beside the running executable is tried first, so it takes precedence over an
    // installed one.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(kProgramName);
    if (isProgram(beside))
        return beside;
    const QString installed = QDir(QStringLiteral(VELA_INSTALL_BINDIR)).filePath(kProgramName);
    if (isProgram(installed))
        return installed;
    return {};
}

QString modelFor(const SeparationRequest& request, SeparationQuality quality)
{
    // One guitar or piano category is enough, whatever the quality, so High with guitar still
    // gives htdemucs_6s.
    for (const StemCategory& category : request.categories) {
        if (category.id == QLatin1String("guitar") || category.id == QLatin1String("piano"))
            return QStringLiteral("htdemucs_6s");
    }
    return quality == SeparationQuality::high ? QStringLiteral("htdemucs_ft") : QStringLiteral("htdemucs");
}

QStringList arguments(const SeparationRequest& request, const QString& outputDirectory, const QString& model,
    const QString& modelsDirectory, StemFormat format)
{
    // The input path comes first as a positional argument, and the backend is always demucs.
    QStringList list {request.inputURL.toLocalFile(), QStringLiteral("--output"), outputDirectory,
        QStringLiteral("--backend"), QStringLiteral("demucs"), QStringLiteral("--model"), model,
        QStringLiteral("--stems"), request.stemsArgument()};
    // 16-bit WAV is the program's default, as it is the script's.
    if (format != StemFormat::wav16)
        list << QStringLiteral("--format") << StemFormats::rawValue(format);
    if (!modelsDirectory.isEmpty())
        list << QStringLiteral("--models") << modelsDirectory;
    return list;
}

QStringList sessionArguments(
    const SeparationRequest& request, const QString& model, const QString& modelsDirectory, StemFormat format)
{
    // "--batch -" puts no input or output paths on the command line, because each song's paths
    // arrive as lines on standard input.
    QStringList list {QStringLiteral("--batch"), QStringLiteral("-"), QStringLiteral("--backend"),
        QStringLiteral("demucs"), QStringLiteral("--model"), model, QStringLiteral("--stems"),
        request.stemsArgument()};
    if (format != StemFormat::wav16)
        list << QStringLiteral("--format") << StemFormats::rawValue(format);
    if (!modelsDirectory.isEmpty())
        list << QStringLiteral("--models") << modelsDirectory;
    return list;
}

RecipeChoice recipeChoice(SeparationQuality quality, const QMap<QString, QString>& modelChoices)
{
    RecipeChoice choice;
    choice.quality = quality;
    // Each pair is rejoined as "stem=model" and parsed the way the command line would parse it.
    // Pairs that fail to parse are dropped and their error text is discarded.
    for (auto it = modelChoices.begin(); it != modelChoices.end(); ++it) {
        QString error;
        const auto stemModel = RecipeChoice::parseStemModel(it.key() + QLatin1Char('=') + it.value(), &error);
        if (stemModel)
            choice.perStem.insert(stemModel->first, stemModel->second);
    }
    return choice;
}

QStringList recipeArguments(const RecipeChoice& choice)
{
    QStringList list;
    // Only Best is passed as a quality. For example, Best with one per-stem choice gives
    // "--quality best --model STEM=TEXT", with one --model pair per choice in perStem's order.
    if (choice.quality == SeparationQuality::best)
        list << QStringLiteral("--quality") << QStringLiteral("best");
    for (auto it = choice.perStem.begin(); it != choice.perStem.end(); ++it)
        list << QStringLiteral("--model") << it.key() + QLatin1Char('=') + it.value().text();
    return list;
}

namespace {

std::optional<RunPlan> plannedRun(
    const SeparationRequest& request, const RecipeChoice& choice, const QString& modelsDirectory)
{
    // The plan works on a copy, so the caller's choice stays unchanged. Standard and High without
    // a single model get modelFor's model, while Best leaves the choice to RunPlan.
    RecipeChoice planned = choice;
    if (planned.quality != SeparationQuality::best && planned.singleModel.isEmpty())
        planned.singleModel = modelFor(request, choice.quality);
    QStringList stems;
    for (const StemCategory& category : request.categories)
        stems.append(category.id);
    // The store for the given directory supplies the measured speeds that RunPlan uses to pick
    // Best's models.
    const ModelStore store = ModelStore::forCurrentUser(modelsDirectory);
    QString error;
    // The error text is discarded, so callers see a failed plan only as an empty result.
    return RunPlan::make(planned, stems, &error, ModelCatalog::find,
        [&store](const QString& model) { return store.measuredSpeed(model); });
}

} // namespace

QStringList recipeModels(
    const SeparationRequest& request, const RecipeChoice& choice, const QString& modelsDirectory)
{
    const std::optional<RunPlan> plan = plannedRun(request, choice, modelsDirectory);
    return plan ? plan->models : QStringList();
}

QHash<QString, QStringList> recipePartitions(
    const SeparationRequest& request, const RecipeChoice& choice, const QString& modelsDirectory)
{
    const std::optional<RunPlan> plan = plannedRun(request, choice, modelsDirectory);
    return plan ? plan->partitions : QHash<QString, QStringList>();
}

QString recipeKey(
    const SeparationRequest& request, const RecipeChoice& choice, const QString& modelsDirectory)
{
    // Standard and High without per-stem choices are keyed by the model name alone, such as
    // "htdemucs_ft". Otherwise the key is the description followed by the models, such as
    // "DESCRIPTION (htdemucs_6s, scnet_xl_ihf)", and a plan that fails leaves the parentheses
    // empty.
    if (choice.quality != SeparationQuality::best && choice.perStem.isEmpty())
        return modelFor(request, choice.quality);
    return choice.describe() + QStringLiteral(" (")
        + recipeModels(request, choice, modelsDirectory).join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString notFoundText()
{
    // The program name in this text is the same as kProgramName.
    return QStringLiteral(
        "The built-in separator (vela-divud-separate) was not found beside VELA Divud or in its "
        "installation folder.\n\nReinstall VELA Divud, or choose the Python engine in Settings.");
}

} // namespace BuiltInSeparator
