// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/RunEstimate.h"

#include "separation/RunPlan.h"

#include <cmath>

namespace {

// Loading a model and reading the song, per model.
constexpr double kLoadSeconds = 5.0;
// Fallback cost per second of audio, used when neither BestBudget nor the plan step gives a cost.
constexpr double kUnmeasuredCost = 0.7;

// Indexed by Language in declaration order: english, spanish, french, german.
const char* const kDownloads[] = {"Downloads about %1 first", "Descarga unos %1 primero",
    "Télécharge d'abord environ %1", "Lädt zuerst etwa %1 herunter"};
const char* const kTakes[] = {"takes about %1", "tarda unos %1", "dure environ %1", "dauert etwa %1"};
const char* const kMinutes[] = {"%1 min", "%1 min", "%1 min", "%1 Min."};
const char* const kHours[] = {"%1 h %2 min", "%1 h %2 min", "%1 h %2 min", "%1 Std. %2 Min."};

// Indexes by the enum's integer value, so each table needs one entry per Language, in declaration
// order.
QString translated(const char* const table[], Language language)
{
    return QString::fromUtf8(table[static_cast<int>(language)]);
}

} // namespace

RunEstimate RunEstimate::make(
    const QStringList& stems, const RecipeChoice& choice, double audioSeconds, const ModelStore& store)
{
    RunEstimate estimate;
    QString error;
    const BestBudget::Speeds speeds = [&store](const QString& model) { return store.measuredSpeed(model); };
    const std::optional<RunPlan> plan = RunPlan::make(choice, stems, &error, ModelCatalog::find, speeds);
    // A choice that cannot be planned gives an estimate of zero seconds and zero megabytes.
    if (!plan)
        return estimate;
    for (const QString& name : plan->models) {
        const ModelCatalog::Entry* entry = ModelCatalog::find(name);
        // A model missing from the catalogue adds nothing, not even its load time.
        if (!entry)
            continue;
        if (!store.hasModel(*entry))
            estimate.downloadMegabytes += entry->megabytes;
        estimate.seconds += kLoadSeconds;
    }
    for (const RunPlan::Step& step : plan->steps) {
        // Only model and single-pass steps run a model over the audio. The other kinds of step add
        // no time.
        if (step.kind != RunPlan::Step::Kind::model && step.kind != RunPlan::Step::Kind::singlePass)
            continue;
        // The cost comes from BestBudget first, then from the step's own cost if it is positive,
        // then from kUnmeasuredCost. A cost of 0.5 over 240 s of audio adds 120 s.
        const double cost = BestBudget::cost({step.model, step.overlap}, speeds, ModelCatalog::find)
                                .value_or(step.cost > 0.0 ? step.cost : kUnmeasuredCost);
        estimate.seconds += cost * audioSeconds;
    }
    return estimate;
}

QString RunEstimate::text(Language language) const
{
    // Rounds up to whole minutes, with at least 1. 61 s gives 2 min, 0 s gives 1 min, and 125
    // minutes shows as 2 h 5 min.
    const int minutes = std::max(1, int(std::ceil(seconds / 60.0)));
    const QString duration = minutes < 60 ? translated(kMinutes, language).arg(minutes)
                                          : translated(kHours, language).arg(minutes / 60).arg(minutes % 60);
    const QString takes = translated(kTakes, language).arg(duration);
    if (downloadMegabytes <= 0)
        return takes.left(1).toUpper() + takes.mid(1);
    // Below 1000 MB the figure is whole megabytes. From 1000 on it is gigabytes with one decimal,
    // so 1234 MB gives 1.2 GB.
    const QString size = downloadMegabytes < 1000
        ? QStringLiteral("%1 MB").arg(downloadMegabytes)
        : QStringLiteral("%1 GB").arg(QString::number(double(downloadMegabytes) / 1000.0, 'f', 1));
    return translated(kDownloads, language).arg(size) + QStringLiteral(" · ") + takes;
}
