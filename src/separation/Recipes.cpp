// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/Recipes.h"

namespace {

using Way = Recipes::Way;
using K = Way::Kind;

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

const QList<Recipes::Way>& Recipes::table(SeparationQuality quality)
{
    static const QList<Way> standard = onePass({QStringLiteral("htdemucs"), QStringLiteral("htdemucs_6s")});
    static const QList<Way> high = onePass({QStringLiteral("htdemucs_ft"), QStringLiteral("htdemucs_6s")});
    // Chosen to fit the budget: a 4-minute song within 30 minutes on a 2-core machine with every
    // stem asked (the models' measured costs are in the catalogue; RunPlan adds them up).
    static const QList<Way> best = {
        model("vocals", "mel_band_roformer_kim"),
        model("lead_vocals", "mel_band_roformer_karaoke"),
        remainder("bg_vocals", {QStringLiteral("lead_vocals")}),
        model("vocal_fx", "mel_band_roformer_dereverb"),
        model("drums", "htdemucs_ft"),
        model("kick", "mdx23c_drumsep"),
        model("snare", "mdx23c_drumsep"),
        model("toms", "mdx23c_drumsep"),
        remainder("cymbals", {QStringLiteral("kick"), QStringLiteral("snare"), QStringLiteral("toms")}),
        model("bass", "htdemucs_ft"),
        model("guitar", "htdemucs_6s"),
        model("piano", "htdemucs_6s"),
        Way {QStringLiteral("other"), K::residual, {}, {}, {}, {}},
    };
    switch (quality) {
    case SeparationQuality::standard:
        break;
    case SeparationQuality::high:
        return high;
    case SeparationQuality::best:
        return best;
    }
    return standard;
}

std::optional<Recipes::Way> Recipes::way(SeparationQuality quality, const QString& stem)
{
    for (const Way& way : table(quality)) {
        if (way.stem == stem)
            return way;
    }
    return std::nullopt;
}
