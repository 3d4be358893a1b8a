// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/Recipes.h"

namespace {

using Way = Recipes::Way;
using K = Way::Kind;

// Each builder fills only the fields its kind uses. Brace order follows Way's fields: stem, kind,
// models, weights, minus, rule, with overlap left at 0.
Way singlePass(const char* stem, QStringList models)
{
    return Way {QString::fromLatin1(stem), K::singlePass, std::move(models), {}, {}, {}};
}

Way model(const char* stem, const char* name)
{
    return Way {QString::fromLatin1(stem), K::model, {QString::fromLatin1(name)}, {}, {}, {}};
}

Way rule(const char* stem, const char* name)
{
    return Way {QString::fromLatin1(stem), K::rule, {}, {}, {}, QString::fromLatin1(name)};
}

Way remainder(const char* stem, QStringList minus)
{
    return Way {QString::fromLatin1(stem), K::remainder, {}, {}, std::move(minus), {}};
}

// The one-model qualities: the first model that makes every top-level stem asked.
QList<Way> onePass(const QStringList& models)
{
    // Each sub-stem comes right after its top-level parent, in catalogue order. The sub-stems use
    // the fixed rules on the parent's output.
    return {
        singlePass("vocals", models),
        rule("lead_vocals", "vocal-split"),
        rule("bg_vocals", "vocal-split"),
        rule("vocal_fx", "vocal-split"),
        singlePass("drums", models),
        rule("kick", "drum-split"),
        rule("snare", "drum-split"),
        rule("toms", "drum-split"),
        rule("cymbals", "drum-split"),
        singlePass("bass", models),
        singlePass("guitar", models),
        singlePass("piano", models),
        Way {QStringLiteral("other"), K::complement, {}, {}, {}, {}},
    };
}

} // namespace

QList<Recipes::Way> Recipes::best(const BestBudget::Choice& choice)
{
    // A group with no model picked falls back to the six-stem model, keeping the overlap of the
    // candidate value(). Vocals, drums and bass therefore always get a model, while modelled
    // decides only how the sub-stems are made.
    const auto modelFor = [&](const char* stem, const char* group) {
        const BestBudget::Candidate picked = choice.value(QString::fromLatin1(group));
        Way way = model(stem, "");
        way.models = {picked.model.isEmpty() ? BestBudget::sixStemModel() : picked.model};
        way.overlap = picked.overlap;
        return way;
    };
    const auto modelled
        = [&](const char* group) { return !choice.value(QString::fromLatin1(group)).model.isEmpty(); };
    QList<Way> ways {modelFor("vocals", "vocals")};
    // A part computed as the rest of its parent makes the parts sum to the parent exactly.
    if (modelled("lead_bg"))
        ways << modelFor("lead_vocals", "lead_bg") << remainder("bg_vocals", {QStringLiteral("lead_vocals")});
    else
        ways << rule("lead_vocals", "vocal-split") << rule("bg_vocals", "vocal-split");
    ways << (modelled("vocal_fx") ? modelFor("vocal_fx", "vocal_fx") : rule("vocal_fx", "vocal-split"));
    // Drums and bass both take the drums_bass group's pick, so one model choice serves both stems.
    ways << modelFor("drums", "drums_bass");
    // With drum_parts modelled, kick, snare and toms come from that model and cymbals is the rest
    // of the drums. Otherwise all four come from the drum-split rule.
    if (modelled("drum_parts")) {
        ways << modelFor("kick", "drum_parts") << modelFor("snare", "drum_parts")
             << modelFor("toms", "drum_parts")
             << remainder(
                    "cymbals", {QStringLiteral("kick"), QStringLiteral("snare"), QStringLiteral("toms")});
    } else {
        for (const char* part : {"kick", "snare", "toms", "cymbals"})
            ways << rule(part, "drum-split");
    }
    ways << modelFor("bass", "drums_bass");
    const QString six = BestBudget::sixStemModel();
    // Guitar and piano always come from the six-stem model, whatever was picked for the other
    // groups.
    ways << Way {QStringLiteral("guitar"), K::model, {six}, {}, {}, {}}
         << Way {QStringLiteral("piano"), K::model, {six}, {}, {}, {}}
         << Way {QStringLiteral("other"), K::residual, {}, {}, {}, {}};
    return ways;
}

QList<Recipes::Way> Recipes::table(
    SeparationQuality quality, const BestBudget::Speeds& speeds, const BestBudget::Lookup& lookup)
{
    // Both single-pass tables are built once, on the first call, and returned from then on. Best
    // is rebuilt on each call because it depends on speeds and lookup.
    static const QList<Way> standard = onePass({QStringLiteral("htdemucs"), QStringLiteral("htdemucs_6s")});
    static const QList<Way> high = onePass({QStringLiteral("htdemucs_ft"), QStringLiteral("htdemucs_6s")});
    switch (quality) {
    // Standard breaks out to the final return, which also serves any value outside the three
    // cases.
    case SeparationQuality::standard:
        break;
    case SeparationQuality::high:
        return high;
    case SeparationQuality::best:
        return best(BestBudget::choose(speeds, lookup));
    }
    return standard;
}

std::optional<Recipes::Way> Recipes::way(SeparationQuality quality, const QString& stem,
    const BestBudget::Speeds& speeds, const BestBudget::Lookup& lookup)
{
    // The whole table is built and the first entry for the stem is returned. For Best, this means
    // a fresh BestBudget choice on each call.
    for (const Way& way : table(quality, speeds, lookup)) {
        if (way.stem == stem)
            return way;
    }
    return std::nullopt;
}
