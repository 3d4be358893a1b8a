// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/BestBudget.h"

#include <QHash>
#include <QSet>

namespace {

using Candidate = BestBudget::Candidate;

Candidate at(const char* model, int overlap = 0)
{
    return Candidate {QString::fromLatin1(model), overlap};
}

const Candidate kRule {};

} // namespace

QString BestBudget::Candidate::text() const
{
    if (model.isEmpty())
        return QStringLiteral("rule");
    return overlap > 0 ? model + QStringLiteral(", overlap ") + QString::number(overlap) : model;
}

QString BestBudget::sixStemModel()
{
    return QStringLiteral("htdemucs_6s");
}

const QList<BestBudget::Group>& BestBudget::groups()
{
    // Ranked by the publishers' figures on the same multi-song set where there are some. Vocals:
    // Kim's Mel-Band 10.98 dB, viperx's BS-RoFormer 10.87, MDX23C 10.17, HT Demucs fine-tuned
    // 8.38, six-stem 8.05. Drums and bass: SCNet XL IHF 11.58/11.94, fine-tuned 11.13/11.96,
    // HT Demucs 10.88/11.76, six-stem 10.22/11.22 (SCNet Large's 11.04/11.15 are below HT
    // Demucs', so it is no default). Fewer overlapping chunks lose a little at the chunks'
    // seams, far less than a smaller model.
    static const QList<Group> table {
        {QStringLiteral("vocals"), {QStringLiteral("vocals")}, 7,
            {at("mel_band_roformer_kim"), at("mel_band_roformer_kim", 1), at("bs_roformer_viperx_1297"),
                at("bs_roformer_viperx_1297", 1), at("mdx23c_vocals"), at("mdx23c_vocals", 2),
                at("mdx23c_vocals", 1), at("htdemucs_ft"), at("htdemucs_6s")}},
        {QStringLiteral("drum_parts"),
            {QStringLiteral("kick"), QStringLiteral("snare"), QStringLiteral("toms")}, 4,
            {at("mdx23c_drumsep"), at("mdx23c_drumsep", 2), at("mdx23c_drumsep", 1), at("hdemucs_drumsep"),
                kRule}},
        {QStringLiteral("lead_bg"), {QStringLiteral("lead_vocals")}, 2,
            {at("mel_band_roformer_karaoke"), at("mel_band_roformer_karaoke", 1), kRule}},
        {QStringLiteral("drums_bass"), {QStringLiteral("drums"), QStringLiteral("bass")}, 3,
            {at("scnet_xl_ihf"), at("scnet_xl_ihf", 2), at("scnet_xl_ihf", 1), at("htdemucs_ft"),
                at("htdemucs"), at("htdemucs_6s")}},
        {QStringLiteral("vocal_fx"), {QStringLiteral("vocal_fx")}, 2,
            {at("mel_band_roformer_dereverb"), at("mel_band_roformer_dereverb", 1), kRule}},
    };
    return table;
}

std::optional<double> BestBudget::cost(const Candidate& candidate, const Speeds& speeds, const Lookup& lookup)
{
    if (candidate.model.isEmpty())
        return 0.0;
    const ModelCatalog::Entry* entry = lookup(candidate.model);
    if (!entry)
        return std::nullopt;
    std::optional<double> base = speeds ? speeds(candidate.model) : std::nullopt;
    if (!base && entry->cost > 0.0)
        base = entry->cost;
    if (!base || !(*base > 0.0))
        return std::nullopt;
    if (candidate.overlap <= 0)
        return *base;
    // Fewer chunks over the same audio: the time shrinks in proportion.
    if (entry->overlap <= 0 || candidate.overlap >= entry->overlap)
        return std::nullopt;
    return *base * candidate.overlap / entry->overlap;
}

double BestBudget::total(const Choice& choice, const Speeds& speeds, const Lookup& lookup)
{
    QSet<QString> counted;
    double sum = 0.0;
    const auto add = [&](const Candidate& candidate) {
        const QString key = candidate.model + QLatin1Char('@') + QString::number(candidate.overlap);
        if (candidate.model.isEmpty() || counted.contains(key))
            return;
        counted.insert(key);
        sum += cost(candidate, speeds, lookup).value_or(0.0);
    };
    add(Candidate {sixStemModel(), 0});
    for (const Candidate& candidate : choice)
        add(candidate);
    return sum;
}

BestBudget::Choice BestBudget::choose(const Speeds& speeds, const Lookup& lookup, double budget)
{
    // speeds.json is read once per model, not once per question.
    QHash<QString, std::optional<double>> known;
    const Speeds remembered = [&](const QString& model) {
        auto found = known.find(model);
        if (found == known.end())
            found = known.insert(model, speeds ? speeds(model) : std::nullopt);
        return *found;
    };
    const double limit = budget - kOverhead;
    const QList<Group>& all = groups();
    // What each group may take: the candidates whose time is known, and Standard's way always.
    QList<QList<qsizetype>> usable;
    for (const Group& group : all) {
        QList<qsizetype> ranks;
        for (qsizetype i = 0; i < group.candidates.size(); ++i) {
            if (i == group.candidates.size() - 1 || cost(group.candidates[i], remembered, lookup))
                ranks.append(i);
        }
        usable.append(ranks);
    }
    // Every combination (a few thousand): the most groups on a model made for them, then each
    // group's best candidate in order of importance. Standard's ways fit whatever their time.
    QList<qsizetype> at(all.size(), 0);
    QList<qsizetype> best;
    qsizetype bestMade = -1;
    for (;;) {
        Choice option;
        QList<qsizetype> ranks;
        qsizetype made = 0;
        bool standard = true;
        for (qsizetype g = 0; g < all.size(); ++g) {
            const qsizetype rank = usable[g][at[g]];
            ranks.append(rank);
            option.insert(all[g].id, all[g].candidates[rank]);
            made += rank < all[g].madeFor ? 1 : 0;
            standard = standard && rank == all[g].candidates.size() - 1;
        }
        if ((standard || total(option, remembered, lookup) <= limit)
            && (made > bestMade || (made == bestMade && ranks < best))) {
            best = ranks;
            bestMade = made;
        }
        qsizetype g = 0;
        while (g < all.size() && ++at[g] == usable[g].size())
            at[g++] = 0;
        if (g == all.size())
            break;
    }
    Choice choice;
    for (qsizetype g = 0; g < all.size(); ++g)
        choice.insert(all[g].id, all[g].candidates[best[g]]);
    return choice;
}
