// SPDX-License-Identifier: GPL-3.0-or-later
// The recipe table (quality × stem → how the stem is made) and the plans made from it.
#include "separation/Recipes.h"
#include "separation/BuiltInSeparator.h"
#include "separation/RunEstimate.h"
#include "separation/RunPlan.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Way = Recipes::Way;
using K = Way::Kind;
using Step = RunPlan::Step;

// Writes a Way as "stem kind models@overlap -minus rule", e.g. "kick model drumsep@2" or "cymbals
// remainder -kick -snare -toms". The parts left out are those whose field is empty or zero.
QString describe(const Way& way)
{
    // Indexed by the enumerator's value, so the array must follow Way::Kind's order.
    static const char* kinds[] = {"model", "singlePass", "complement", "residual", "remainder", "rule"};
    QString text = way.stem + QLatin1Char(' ') + QLatin1String(kinds[int(way.kind)]);
    if (!way.models.isEmpty())
        text += QLatin1Char(' ') + way.models.join(QLatin1Char('|'));
    // An overlap of zero or less is left out, so "lead_vocals model karaoke" carries none.
    if (way.overlap > 0)
        text += QLatin1Char('@') + QString::number(way.overlap);
    if (!way.minus.isEmpty())
        text += QStringLiteral(" -") + way.minus.join(QStringLiteral(" -"));
    if (!way.rule.isEmpty())
        text += QLatin1Char(' ') + way.rule;
    return text;
}

TEST(RecipesTest, EveryQualityMakesEveryStemAsExpected)
{
    // Standard and High differ only in the first of the two models each single pass may use.
    const QString one = QStringLiteral("htdemucs|htdemucs_6s");
    const QString ft = QStringLiteral("htdemucs_ft|htdemucs_6s");
    // The thirteen stems in table order. Parent stems come from one pass, sub-stems from the split
    // rules, and other is the complement.
    const auto onePass = [](const QString& models) {
        return QStringList {"vocals singlePass " + models, "lead_vocals rule vocal-split",
            "bg_vocals rule vocal-split", "vocal_fx rule vocal-split", "drums singlePass " + models,
            "kick rule drum-split", "snare rule drum-split", "toms rule drum-split",
            "cymbals rule drum-split", "bass singlePass " + models, "guitar singlePass " + models,
            "piano singlePass " + models, "other complement"};
    };
    const struct
    {
        SeparationQuality quality;
        QStringList ways;
    } cases[] = {
        {SeparationQuality::standard, onePass(one)},
        {SeparationQuality::high, onePass(ft)},
    };
    // Each quality's table must match its expected list exactly, order included.
    for (const auto& c : cases) {
        QStringList ways;
        for (const Way& way : Recipes::table(c.quality))
            ways.append(describe(way));
        EXPECT_EQ(ways, c.ways) << BuiltInSeparator::qualityName(c.quality).toStdString();
    }
    // Best: each group by the model chosen for it, or as Standard makes it.
    using C = BestBudget::Candidate;
    // A candidate names a model and optionally an overlap. kim with 1 becomes "vocals model
    // kim@1", and drumsep with 2 gives kick, snare and toms each "model drumsep@2".
    const BestBudget::Choice models {{"vocals", C {"kim", 1}}, {"lead_bg", C {"karaoke"}},
        {"vocal_fx", C {"dereverb"}}, {"drums_bass", C {"scnet"}}, {"drum_parts", C {"drumsep", 2}}};
    // Empty candidates for the sub-stem groups fall back to the split rules, while vocals and
    // drums_bass still take htdemucs_6s.
    const BestBudget::Choice none {{"vocals", C {"htdemucs_6s"}}, {"lead_bg", C {}}, {"vocal_fx", C {}},
        {"drums_bass", C {"htdemucs_6s"}}, {"drum_parts", C {}}};
    const struct
    {
        BestBudget::Choice choice;
        QStringList ways;
    } best[] = {
        {models,
            {"vocals model kim@1", "lead_vocals model karaoke", "bg_vocals remainder -lead_vocals",
                "vocal_fx model dereverb", "drums model scnet", "kick model drumsep@2",
                "snare model drumsep@2", "toms model drumsep@2", "cymbals remainder -kick -snare -toms",
                "bass model scnet", "guitar model htdemucs_6s", "piano model htdemucs_6s", "other residual"}},
        {none,
            {"vocals model htdemucs_6s", "lead_vocals rule vocal-split", "bg_vocals rule vocal-split",
                "vocal_fx rule vocal-split", "drums model htdemucs_6s", "kick rule drum-split",
                "snare rule drum-split", "toms rule drum-split", "cymbals rule drum-split",
                "bass model htdemucs_6s", "guitar model htdemucs_6s", "piano model htdemucs_6s",
                "other residual"}},
    };
    for (const auto& c : best) {
        QStringList ways;
        for (const Way& way : Recipes::best(c.choice))
            ways.append(describe(way));
        EXPECT_EQ(ways, c.ways);
    }
}

// Catalogue entries with a cost (wall s/s) and the config's overlap, as the budget sees them.
struct CostedCatalogue
{
    QList<ModelCatalog::Entry> entries;

    // Every entry gets two sources. cost is wall seconds per second of audio, and a zero overlap
    // is left at zero.
    void add(const char* name, double cost, int overlap = 0)
    {
        ModelCatalog::Entry e;
        e.name = QString::fromLatin1(name);
        e.sources = {QStringLiteral("vocals"), QStringLiteral("other")};
        e.cost = cost;
        e.overlap = overlap;
        entries.append(e);
    }
    // The lambda keeps this and returns pointers into entries, so it is valid only while the
    // catalogue lives and no entries are added.
    BestBudget::Lookup lookup() const
    {
        return [this](const QString& name) -> const ModelCatalog::Entry* {
            for (const ModelCatalog::Entry& e : entries)
                if (e.name == name)
                    return &e;
            return nullptr;
        };
    }
};

TEST(BestBudgetTest, OwnModelsForAsManyGroupsAsFitThenTheMostImportantFirst)
{
    // The figures measured here (2 threads, full size) where known, else the reference code's.
    CostedCatalogue reference;
    // The three-argument entries give the overlap from the model's config.
    reference.add("mel_band_roformer_kim", 16.8, 2);
    reference.add("bs_roformer_viperx_1297", 10.5, 2);
    reference.add("mdx23c_drumsep", 6.7, 4);
    reference.add("mel_band_roformer_karaoke", 16.8);
    reference.add("mel_band_roformer_dereverb", 16.8);
    reference.add("scnet_xl_ihf", 63.3, 4);
    reference.add("htdemucs_ft", 2.64);
    reference.add("htdemucs", 0.66);
    reference.add("htdemucs_6s", 0.68);
    // A cost of 0.0 marks a model whose time is not known. The "nothing measured" case expects
    // none of these to be picked.
    CostedCatalogue unmeasured;
    for (const char* name : {"mel_band_roformer_kim", "mdx23c_drumsep", "scnet_xl_ihf", "htdemucs_ft"})
        unmeasured.add(name, 0.0, 2);
    // Only Kim is measured: 4.0 s/s in place of the catalogue's 16.8.
    const QHash<QString, double> kimFast {{"mel_band_roformer_kim", 4.0}};
    QHash<QString, double> allFast;
    // Every reference model measured at 0.1 s/s, so all five groups fit their own models.
    for (const ModelCatalog::Entry& e : reference.entries)
        allFast.insert(e.name, 0.1);

    const struct
    {
        const char* what;
        const CostedCatalogue& catalogue;
        QHash<QString, double> measured;
        double budget;
        // Expected texts in the order of the group loop below. "rule" stands for a group with no
        // model of its own.
        QStringList expected; // vocals, drum_parts, lead_bg, drums_bass, vocal_fx
    } cases[] = {
        // No two groups' own models fit together at the reference speeds: the vocals, first in
        // importance, take theirs (the fastest RoFormer at overlap 1), the drums and bass what is left.
        {"reference figures", reference, {}, BestBudget::kBudget,
            {"bs_roformer_viperx_1297, overlap 1", "rule", "rule", "htdemucs", "rule"}},
        // Our own Mel-Band measured fast: vocals and drum parts both get their own models.
        {"Kim measured fast", reference, kimFast, BestBudget::kBudget,
            {"mel_band_roformer_kim", "mdx23c_drumsep, overlap 1", "rule", "htdemucs", "rule"}},
        {"everything fast", reference, allFast, BestBudget::kBudget,
            {"mel_band_roformer_kim", "mdx23c_drumsep", "mel_band_roformer_karaoke", "scnet_xl_ihf",
                "mel_band_roformer_dereverb"}},
        // Too little time for anything but the six-stem model: Standard's ways.
        {"tiny budget", reference, {}, 1.0, {"htdemucs_6s", "rule", "rule", "htdemucs_6s", "rule"}},
        // A model whose time nobody knows is not counted on.
        {"nothing measured", unmeasured, {}, BestBudget::kBudget,
            {"htdemucs_6s", "rule", "rule", "htdemucs_6s", "rule"}},
    };
    for (const auto& c : cases) {
        // A measured speed replaces the catalogue cost. std::nullopt leaves the catalogue's
        // figure, or nothing if that is zero.
        const BestBudget::Speeds speeds = [&](const QString& model) -> std::optional<double> {
            if (c.measured.contains(model))
                return c.measured.value(model);
            return std::nullopt;
        };
        const BestBudget::Choice choice = BestBudget::choose(speeds, c.catalogue.lookup(), c.budget);
        QStringList chosen;
        // The same order as each case's expected list.
        for (const char* group : {"vocals", "drum_parts", "lead_bg", "drums_bass", "vocal_fx"})
            chosen.append(choice.value(QString::fromLatin1(group)).text());
        EXPECT_EQ(chosen, c.expected) << c.what;
        const double total = BestBudget::total(choice, speeds, c.catalogue.lookup());
        // The chosen run must fit the budget less the fixed overhead. The 0.68 floor is
        // htdemucs_6s's cost: with a budget of 1.0, max(1.0 - kOverhead, 0.68) still admits the
        // six-stem model.
        EXPECT_LE(total, std::max(c.budget - BestBudget::kOverhead, 0.68)) << c.what;
    }
}

TEST(BestBudgetTest, TheBuiltInCatalogueFitsABestRunInTheBudget)
{
    QTemporaryDir models;
    QTemporaryDir hub;
    const ModelStore store(models.path(), hub.path());
    RecipeChoice best;
    best.quality = SeparationQuality::best;
    const QStringList all {"vocals", "lead_vocals", "bg_vocals", "vocal_fx", "drums", "kick", "snare", "toms",
        "cymbals", "bass", "guitar", "piano", "other"};
    // Four minutes: the whole run, loading and all, within 30 minutes.
    const RunEstimate estimate = RunEstimate::make(all, best, 240.0, store);
    EXPECT_LE(estimate.seconds, 30 * 60.0);
    EXPECT_GT(estimate.seconds, 240.0);
    // A model's measured speed counts in place of the catalogue's, at the overlap it runs with.
    store.recordSpeed(QStringLiteral("mdx23c_drumsep"), 100.0);
    store.recordSpeed(QStringLiteral("hdemucs_drumsep"), 100.0);
    QString error;
    // The real catalogue is used as the lookup, with the store's measured speeds.
    const auto plan = RunPlan::make(best, all, &error, ModelCatalog::find,
        [&store](const QString& model) { return store.measuredSpeed(model); });
    ASSERT_TRUE(plan) << error.toStdString();
    // With the drum-part models dropped, the drums get no partition, since no modelled parts sum
    // to them.
    EXPECT_FALSE(plan->models.contains(QStringLiteral("mdx23c_drumsep")));
    EXPECT_TRUE(plan->partitions.value(QStringLiteral("drums")).isEmpty());
}

// Stand-ins for the Best models: the names of the table, with the sources of their kind.
const ModelCatalog::Entry* fakeLookup(const QString& name)
{
    // Built once on first call, so the returned pointers stay valid for the whole run.
    static const QList<ModelCatalog::Entry> entries = [] {
        const auto entry
            = [](const char* name, QStringList sources, QList<ModelCatalog::Serve> serves, double cost) {
                  ModelCatalog::Entry e;
                  e.name = QString::fromLatin1(name);
                  // The title is the upper-cased name. This is what the stage texts in
                  // StageTextsNameTheStemsAndTheModel show.
                  e.title = e.name.toUpper();
                  e.sources = std::move(sources);
                  e.serves = std::move(serves);
                  e.cost = cost;
                  return e;
              };
        return QList<ModelCatalog::Entry> {
            entry("mel_band_roformer_kim", {"vocals", "other"}, {{"vocals", {"vocals"}}}, 1.5),
            entry("mel_band_roformer_karaoke", {"karaoke", "other"}, {{"lead_vocals", {"karaoke"}}}, 1),
            entry(
                "mel_band_roformer_dereverb", {"noreverb", "reverb"}, {{"vocal_fx", {"noreverb"}, true}}, 1),
            entry("mdx23c_drumsep", {"kick", "snare", "toms", "hh", "ride", "crash"},
                {{"kick", {"kick"}}, {"snare", {"snare"}}, {"toms", {"toms"}},
                    {"cymbals", {"hh", "ride", "crash"}}},
                1),
            entry("htdemucs_ft", {"drums", "bass", "other", "vocals"}, {}, 1),
            entry("htdemucs_6s", {"drums", "bass", "other", "vocals", "guitar", "piano"}, {}, 0.5),
            entry("htdemucs", {"drums", "bass", "other", "vocals"}, {}, 0.5),
            entry("viperx", {"vocals", "other"}, {}, 20),
        };
    }();
    for (const ModelCatalog::Entry& entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// Writes a Step in one of four forms: "pass model stems +other", "model on input: track=sources",
// "track = coef*term ...", or "rule on input: stems". An empty input or term track prints as
// "song".
QString describe(const Step& step)
{
    switch (step.kind) {
    case Step::Kind::singlePass:
        return QStringLiteral("pass %1 %2%3")
            .arg(step.model, step.stems.join(QLatin1Char(',')),
                step.other ? QStringLiteral(" +other") : QString());
    case Step::Kind::model: {
        QStringList outputs;
        for (const RunPlan::Output& output : step.outputs)
            outputs.append(output.track + QLatin1Char('=') + output.sources.join(QLatin1Char('+')));
        return QStringLiteral("%1 on %2: %3")
            .arg(step.model, step.input.isEmpty() ? QStringLiteral("song") : step.input,
                outputs.join(QLatin1Char(' ')));
    }
    case Step::Kind::combine: {
        QStringList terms;
        for (const RunPlan::Term& term : step.terms)
            terms.append(QString::number(term.coefficient) + QLatin1Char('*')
                + (term.track.isEmpty() ? QStringLiteral("song") : term.track));
        return step.track + QStringLiteral(" = ") + terms.join(QLatin1Char(' '));
    }
    case Step::Kind::rule:
        return QStringLiteral("%1 on %2: %3").arg(step.rule, step.input, step.stems.join(QLatin1Char(',')));
    }
    // Reached only if the kind is none of the four cases.
    return {};
}

TEST(RecipesTest, PlansRunEachModelOnceInTheOrderTheirInputsAreMade)
{
    // Every stem a plan can be asked for, in table order.
    const QStringList all {"vocals", "lead_vocals", "bg_vocals", "vocal_fx", "drums", "kick", "snare", "toms",
        "cymbals", "bass", "guitar", "piano", "other"};
    RecipeChoice best;
    best.quality = SeparationQuality::best;
    RecipeChoice ensemble = best;
    // Weights 1 and 3 are normalized to 1/(1+3) = 0.25 and 3/(1+3) = 0.75. Each model's output
    // gets an "@model" suffix so both survive until they are combined.
    ensemble.perStem.insert(QStringLiteral("vocals"), {{"mel_band_roformer_kim", "viperx"}, {1.0, 3.0}});
    RecipeChoice standard;
    const struct
    {
        const char* what;
        RecipeChoice choice;
        QStringList stems;
        QStringList steps;
    } cases[] = {
        {"best, every stem", best, all,
            {"mel_band_roformer_kim on song: vocals=vocals",
                "mel_band_roformer_karaoke on vocals: lead_vocals=karaoke",
                "mel_band_roformer_dereverb on vocals: vocal_fx@mel_band_roformer_dereverb=noreverb",
                "htdemucs_ft on song: drums=drums bass=bass",
                "mdx23c_drumsep on drums: kick=kick snare=snare toms=toms",
                "htdemucs_6s on song: guitar=guitar piano=piano",
                "vocal_fx = 1*vocals -1*vocal_fx@mel_band_roformer_dereverb",
                "bg_vocals = 1*vocals -1*lead_vocals", "cymbals = 1*drums -1*kick -1*snare -1*toms",
                "other = 1*song -1*vocals -1*drums -1*bass -1*guitar -1*piano"}},
        // A sub-stem alone still takes its parent from the song; the residual counts that parent.
        {"best, lead vocals and other", best, {"lead_vocals", "other"},
            {"mel_band_roformer_kim on song: vocals=vocals",
                "mel_band_roformer_karaoke on vocals: lead_vocals=karaoke", "other = 1*song -1*vocals"}},
        {"best, an ensemble for the vocals", ensemble, {"vocals", "other"},
            {"mel_band_roformer_kim on song: vocals@mel_band_roformer_kim=vocals",
                "viperx on song: vocals@viperx=vocals",
                "vocals = 0.25*vocals@mel_band_roformer_kim 0.75*vocals@viperx", "other = 1*song -1*vocals"}},
        {"standard, as it always was", standard, {"bass", "lead_vocals", "kick", "other"},
            {"pass htdemucs bass,vocals,drums +other", "vocal-split on vocals: lead_vocals",
                "drum-split on drums: kick"}},
        {"standard with guitar", standard, {"guitar", "vocals"}, {"pass htdemucs_6s guitar,vocals"}},
    };
    for (const auto& c : cases) {
        QString error;
        // fakeLookup stands in for the catalogue, so these plans depend only on the entries above.
        const std::optional<RunPlan> plan = RunPlan::make(c.choice, c.stems, &error, fakeLookup);
        ASSERT_TRUE(plan) << c.what << ": " << error.toStdString();
        QStringList steps;
        for (const Step& step : plan->steps)
            steps.append(describe(step));
        EXPECT_EQ(steps, c.steps) << c.what << "\n" << steps.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(RecipesTest, StageTextsNameTheStemsAndTheModel)
{
    RecipeChoice best;
    best.quality = SeparationQuality::best;
    QString error;
    // Asking for kick pulls in drums, so three models run in this order.
    const auto plan = RunPlan::make(best, {"vocals", "kick"}, &error, fakeLookup);
    ASSERT_TRUE(plan) << error.toStdString();
    QStringList texts;
    for (const Step& step : plan->steps)
        texts.append(step.text);
    EXPECT_EQ(texts,
        (QStringList {"Separating vocals — MEL_BAND_ROFORMER_KIM", "Separating drums — HTDEMUCS_FT",
            "Splitting the drums — MDX23C_DRUMSEP"}));
    EXPECT_EQ(plan->models, (QStringList {"mel_band_roformer_kim", "htdemucs_ft", "mdx23c_drumsep"}));
    // The sum of the three models' costs in fakeLookup: 1.5 + 1 + 1 = 3.5.
    EXPECT_DOUBLE_EQ(plan->cost(), 1.5 + 1 + 1);
}

TEST(RecipesTest, PartsMadeAsTheRestOfTheirParentAreNamedAsSummingToIt)
{
    const QStringList all {"vocals", "lead_vocals", "bg_vocals", "vocal_fx", "drums", "kick", "snare", "toms",
        "cymbals", "bass", "guitar", "piano", "other"};
    RecipeChoice best;
    best.quality = SeparationQuality::best;
    const struct
    {
        const char* what;
        RecipeChoice choice;
        QStringList stems;
        QHash<QString, QStringList> partitions;
    } cases[] = {
        {"best, every stem", best, all,
            {{"vocals", {"lead_vocals", "bg_vocals"}}, {"drums", {"kick", "snare", "toms", "cymbals"}}}},
        // Some parts not asked: the asked ones do not make up their parent.
        {"best, kick and cymbals", best, {"drums", "kick", "cymbals"}, {}},
        {"standard: Mid/Side and bands", RecipeChoice {}, all, {}},
    };
    for (const auto& c : cases) {
        QString error;
        const auto plan = RunPlan::make(c.choice, c.stems, &error, fakeLookup);
        ASSERT_TRUE(plan) << c.what << ": " << error.toStdString();
        EXPECT_EQ(plan->partitions, c.partitions) << c.what;
    }
}

TEST(RecipesTest, AModelChosenForAPartMakesTheRestOfItsParentItsSibling)
{
    // The karaoke model too slow for Best's time: lead and background vocals by the rule...
    static const QList<ModelCatalog::Entry> slowKaraoke = [] {
        QList<ModelCatalog::Entry> list;
        for (const char* name :
            {"mel_band_roformer_kim", "mel_band_roformer_karaoke", "htdemucs_ft", "htdemucs_6s"})
            list.append(*fakeLookup(QString::fromLatin1(name)));
        list[1].cost = 100;
        return list;
    }();
    // A capture-less lambda can use slowKaraoke only because the list is static.
    const RunPlan::Lookup lookup = [](const QString& name) -> const ModelCatalog::Entry* {
        for (const ModelCatalog::Entry& e : slowKaraoke)
            if (e.name == name)
                return &e;
        return nullptr;
    };
    RecipeChoice best;
    best.quality = SeparationQuality::best;
    QString error;
    auto plan = RunPlan::make(best, {"lead_vocals", "bg_vocals"}, &error, lookup);
    ASSERT_TRUE(plan) << error.toStdString();
    // Without the karaoke model, the last step is the vocal-split rule, and no partition is named.
    EXPECT_EQ(plan->steps.last().rule, QStringLiteral("vocal-split"));
    EXPECT_TRUE(plan->partitions.isEmpty());
    // ...unless the user chose it: then the background is what it leaves of the vocals.
    best.perStem.insert(QStringLiteral("lead_vocals"), {{"mel_band_roformer_karaoke"}, {}});
    plan = RunPlan::make(best, {"lead_vocals", "bg_vocals"}, &error, lookup);
    ASSERT_TRUE(plan) << error.toStdString();
    QStringList steps;
    for (const Step& step : plan->steps)
        steps.append(describe(step));
    EXPECT_EQ(steps,
        (QStringList {"mel_band_roformer_kim on song: vocals=vocals",
            "mel_band_roformer_karaoke on vocals: lead_vocals=karaoke",
            "bg_vocals = 1*vocals -1*lead_vocals"}));
    // With the model chosen, vocals is named as lead plus background.
    EXPECT_EQ(plan->partitions.value(QStringLiteral("vocals")), (QStringList {"lead_vocals", "bg_vocals"}));
}

TEST(RecipesTest, ChoicesThatCannotWorkAreRefusedWithTheReason)
{
    const struct
    {
        const char* choice;
        const char* stem;
        const char* reason;
    } cases[] = {
        {"vocals=nonesuch", "vocals", "Unknown model: nonesuch"},
        {"kick=mel_band_roformer_kim", "kick", "The model mel_band_roformer_kim does not make kick"},
    };
    for (const auto& c : cases) {
        QString error;
        const auto stemModel = RecipeChoice::parseStemModel(QString::fromLatin1(c.choice), &error);
        ASSERT_TRUE(stemModel) << error.toStdString();
        RecipeChoice choice;
        choice.quality = SeparationQuality::best;
        choice.perStem.insert(stemModel->first, stemModel->second);
        EXPECT_FALSE(RunPlan::make(choice, {QString::fromLatin1(c.stem)}, &error, fakeLookup));
        EXPECT_EQ(error, QString::fromLatin1(c.reason));
    }
    // Each text is rejected while parsing, with a message: no model, the stem other, the unknown
    // stem noise, an empty name after '+', a weight of 0, and a model listed twice.
    for (const char* text :
        {"vocals", "other=htdemucs", "noise=htdemucs", "vocals=a+", "vocals=a:0", "vocals=a+a"}) {
        QString error;
        EXPECT_FALSE(RecipeChoice::parseStemModel(QString::fromLatin1(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
    QString error;
    const auto weighted = RecipeChoice::parseStemModel(QStringLiteral("vocals=a:2+b"), &error);
    ASSERT_TRUE(weighted);
    // A model without ":weight" gets 1.0.
    EXPECT_EQ(weighted->second.weights, (QList<double> {2.0, 1.0}));
    // text() writes the choice back, leaving out weights of 1, so "a:2+b" comes back unchanged.
    EXPECT_EQ(weighted->second.text(), QStringLiteral("a:2+b"));
}

TEST(RecipesTest, TheEstimateCountsMissingDownloadsAndMeasuredSpeeds)
{
    QTemporaryDir models;
    QTemporaryDir hub;
    const ModelStore store(models.path(), hub.path());
    RecipeChoice high;
    high.quality = SeparationQuality::high;
    const QStringList stems {"vocals", "other"};
    // Nothing downloaded, nothing measured: the catalogue's size and cost for a 2-core machine.
    const RunEstimate before = RunEstimate::make(stems, high, 240.0, store);
    const ModelCatalog::Entry* ft = ModelCatalog::find(QStringLiteral("htdemucs_ft"));
    EXPECT_EQ(before.downloadMegabytes, ft->megabytes);
    // With no measurement the catalogue cost sets the time, within 10 s.
    EXPECT_NEAR(before.seconds, ft->cost * 240.0, 10.0);
    EXPECT_EQ(
        before.text(Language::english).toStdString(), "Downloads about 320 MB first · takes about 11 min");
    EXPECT_EQ(before.text(Language::german).toStdString(),
        "Lädt zuerst etwa 320 MB herunter · dauert etwa 11 Min.");

    // Downloaded and measured once: the machine's own figure counts.
    for (const QString& file : ft->localFiles()) {
        QFile placed(models.filePath(file));
        ASSERT_TRUE(placed.open(QIODevice::WriteOnly));
        placed.write("x");
    }
    store.recordSpeed(QStringLiteral("htdemucs_ft"), 0.25);
    store.recordSpeed(QStringLiteral("htdemucs_ft"), 9.0); // Only the first measurement is kept.
    // recordSpeed keeps the first figure, so 0.25 stays and 9.0 is ignored.
    EXPECT_EQ(store.measuredSpeed(QStringLiteral("htdemucs_ft")), 0.25);
    const RunEstimate after = RunEstimate::make(stems, high, 240.0, store);
    EXPECT_EQ(after.downloadMegabytes, 0);
    // 0.25 × 240 is 60 s of separation, yet the text says about 2 minutes, so the estimate adds
    // time beyond the separation itself.
    EXPECT_EQ(after.text(Language::english), QStringLiteral("Takes about 2 min"));
}

} // namespace
