// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/RunPlan.h"

#include "model/StemCategory.h"
#include "separation/Recipes.h"

#include <QSet>
#include <algorithm>

namespace {

using Way = Recipes::Way;
using Step = RunPlan::Step;

// Maps a stem to the track it is cut from: its category's parent, or the song (`kSong`, an empty
// name) when the stem has no known category or no parent, so every top-level stem's input is the
// song.
QString parentOf(const QString& stem)
{
    const std::optional<StemCategory> category = StemCategory::category(stem);
    return category && category->parentCategory ? *category->parentCategory : RunPlan::kSong;
}

// The English name, lower-cased, so that stage texts read the same whatever the interface
// language.
QString spoken(const QString& stem)
{
    return localizedName(stem, Language::english).toLower();
}

// Joins names as prose: three stems give "a, b and c", one gives its name alone, none gives an
// empty string.
QString spokenList(const QStringList& stems)
{
    QStringList names;
    for (const QString& stem : stems)
        names.append(spoken(stem));
    if (names.size() < 2)
        return names.join(QString());
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// Builds the steps; `failure` holds the first reason the plan cannot be made.
class Planner
{
public:
    // `m_choice` and `m_lookup` are kept as references, so both must outlive the planner; `make`
    // uses it as a temporary for a single call. The table is worked out once, here, and every
    // `wayOf` reads it.
    Planner(const RecipeChoice& choice, const QStringList& asked, const RunPlan::Lookup& lookup,
        const BestBudget::Speeds& speeds)
        : m_choice(choice)
        , m_asked(asked)
        , m_lookup(lookup)
        , m_table(tableFor(choice, speeds, lookup))
    {
    }

    // The phases run in a fixed order: `need` gathers every stem the asked ones depend on, then
    // each later phase runs only while no failure is recorded. Only the first reason reaches
    // `error`.
    std::optional<RunPlan> plan(QString* error)
    {
        for (const QString& stem : m_asked)
            need(stem);
        if (m_failure.isEmpty())
            planSinglePass();
        if (m_failure.isEmpty())
            planModels();
        if (m_failure.isEmpty())
            planDerived();
        if (!m_failure.isEmpty()) {
            *error = m_failure;
            return std::nullopt;
        }
        RunPlan plan;
        plan.steps = orderedSteps();
        plan.stems = m_asked;
        plan.recipe = m_choice.describe();
        plan.partitions = m_partitions;
        // Models are collected from the ordered steps, so `models` follows run order without
        // duplicates; combine and rule steps have no model and are skipped.
        for (const Step& step : std::as_const(plan.steps)) {
            if (!step.model.isEmpty() && !plan.models.contains(step.model))
                plan.models.append(step.model);
        }
        return plan;
    }

private:
    // Best's table; a group the user chose a model for is made as by a model even where the
    // budget chose Standard's way, so that the rest of its parent is what the model left.
    static QList<Way> tableFor(
        const RecipeChoice& choice, const BestBudget::Speeds& speeds, const RunPlan::Lookup& lookup)
    {
        // Only Best has a budget; the other qualities take the recipe table as it stands.
        if (choice.quality != SeparationQuality::best)
            return Recipes::table(choice.quality, speeds, lookup);
        BestBudget::Choice chosen = BestBudget::choose(speeds, lookup);
        // A group the budget left without a model gets the user's first model for the first of its
        // stems found in `perStem`. Once that entry has a model, the emptiness check skips the
        // group's later stems.
        for (const BestBudget::Group& group : BestBudget::groups()) {
            for (const QString& stem : group.stems) {
                const auto picked = choice.perStem.constFind(stem);
                if (picked != choice.perStem.constEnd() && chosen.value(group.id).model.isEmpty())
                    chosen.insert(group.id, {picked->models.value(0), 0});
            }
        }
        return Recipes::best(chosen);
    }

    // The user's per-stem choice outranks the table. A stem found in neither becomes a model way
    // with no models, which `need` reports as "No model makes".
    Way wayOf(const QString& stem) const
    {
        const auto chosen = m_choice.perStem.constFind(stem);
        if (chosen != m_choice.perStem.constEnd())
            return Way {stem, Way::Kind::model, chosen->models, chosen->weights, {}, {}};
        for (const Way& way : m_table) {
            if (way.stem == stem)
                return way;
        }
        return Way {stem, Way::Kind::model, {}, {}, {}, {}};
    }

    // Depth-first closure over dependencies. Each stem is recorded before recursing, so repeats
    // and cycles stop at the `contains` check, and `m_needed` lists a stem before its parent.
    // Single-pass, complement and residual stems come from the song, so only the other kinds pull
    // in their parent. Stems subtracted in `minus` are needed as well.
    void need(const QString& stem)
    {
        if (m_needed.contains(stem))
            return;
        m_needed.append(stem);
        const Way way = wayOf(stem);
        const QString parent = parentOf(stem);
        // Recording a failure does not stop the walk; `fail` keeps only the first reason.
        if (way.kind == Way::Kind::model && way.models.isEmpty())
            fail(QStringLiteral("No model makes %1").arg(stem));
        if (way.kind != Way::Kind::singlePass && way.kind != Way::Kind::complement
            && way.kind != Way::Kind::residual && !parent.isEmpty())
            need(parent);
        for (const QString& sibling : way.minus)
            need(sibling);
    }

    const ModelCatalog::Entry* entry(const QString& name)
    {
        const ModelCatalog::Entry* found = m_lookup(name);
        if (!found)
            fail(QStringLiteral("Unknown model: %1").arg(name));
        return found;
    }

    // Makes at most one step over the song for every single-pass stem. A needed complement stem
    // sets `other`, so the model also writes "other". The preference list comes from the last
    // single-pass way seen, and is replaced by the user's single model when one is set. If neither
    // gives a list, the vocals way's models are used.
    void planSinglePass()
    {
        QStringList stems;
        QStringList preference;
        bool other = false;
        for (const QString& stem : std::as_const(m_needed)) {
            const Way way = wayOf(stem);
            if (way.kind == Way::Kind::singlePass) {
                stems.append(stem);
                preference = way.models;
            }
            other = other || way.kind == Way::Kind::complement;
        }
        if (stems.isEmpty() && !other)
            return;
        if (!m_choice.singleModel.isEmpty())
            preference = {m_choice.singleModel};
        else if (preference.isEmpty())
            preference = wayOf(QStringLiteral("vocals")).models;
        QString chosen;
        // The first model whose catalog entry serves every collected stem wins. With only `other`
        // set, `stems` is empty, `all_of` is true, and the first model the lookup knows is taken.
        for (const QString& name : std::as_const(preference)) {
            const ModelCatalog::Entry* model = m_lookup(name);
            const bool servesAll = model
                && std::all_of(stems.cbegin(), stems.cend(),
                    [&](const QString& stem) { return model->sources.contains(stem); });
            // A model named by the user is taken at its word: its files may say more than its entry.
            if (servesAll || !m_choice.singleModel.isEmpty()) {
                chosen = name;
                break;
            }
        }
        if (chosen.isEmpty()) {
            fail(QStringLiteral("No model makes %1").arg(stems.join(QStringLiteral(", "))));
            return;
        }
        Step step;
        step.kind = Step::Kind::singlePass;
        step.model = chosen;
        step.input = RunPlan::kSong;
        step.stems = stems;
        step.other = other;
        const ModelCatalog::Entry* model = m_lookup(chosen);
        // A user-named model missing from the catalog costs 0, which `RunPlan::cost` counts as
        // unmeasured.
        step.cost = model ? model->cost : 0.0;
        step.text = QStringLiteral("Separating audio — may take several minutes");
        m_steps.append(step);
    }

    // Runs of the same model on the same input with the same overlap share one step, and their
    // outputs accumulate there. The returned reference is used before anything else is appended,
    // since an append can move the list's elements.
    Step& modelStep(const QString& name, const QString& input, int overlap)
    {
        for (Step& step : m_steps) {
            if (step.kind == Step::Kind::model && step.model == name && step.input == input
                && step.overlap == overlap)
                return step;
        }
        Step step;
        step.kind = Step::Kind::model;
        step.model = name;
        step.input = input;
        step.overlap = overlap;
        m_steps.append(step);
        return m_steps.last();
    }

    // For each stem made by models: with several models the weights are normalised by their sum
    // (default 1.0 each), and each model writes a scratch track "stem@model" that an averaging
    // combine mixes. Example: "A:2+B" gives total 3 and terms 2/3 and 1/3. A model that serves the
    // stem from its input gets a negated term, plus the input at 1.0, so the stem is the input
    // minus the model's output.
    void planModels()
    {
        for (const QString& stem : std::as_const(m_needed)) {
            const Way way = wayOf(stem);
            if (way.kind != Way::Kind::model)
                continue;
            const QString input = parentOf(stem);
            double total = 0.0;
            for (qsizetype i = 0; i < way.models.size(); ++i)
                total += way.weights.value(i, 1.0);
            Step average;
            average.kind = Step::Kind::combine;
            average.track = stem;
            bool fromInput = false;
            for (qsizetype i = 0; i < way.models.size(); ++i) {
                const QString& name = way.models[i];
                const ModelCatalog::Entry* model = entry(name);
                // `entry` has already recorded the unknown model; the phase stops here.
                if (!model)
                    return;
                const std::optional<ModelCatalog::Serve> serve = model->serving(stem);
                if (!serve) {
                    fail(QStringLiteral("The model %1 does not make %2").arg(name, stem));
                    return;
                }
                fromInput = serve->fromInput;
                // Only a single model that makes the stem itself writes the stem's own track, and
                // then no combine is needed.
                const bool direct = way.models.size() == 1 && !serve->fromInput;
                const QString track = direct ? stem : stem + QLatin1Char('@') + name;
                Step& step = modelStep(name, input, way.overlap);
                step.outputs.append({track, serve->sources});
                step.cost = BestBudget::cost({name, way.overlap}, {}, m_lookup).value_or(0.0);
                average.terms.append({track, (fromInput ? -1.0 : 1.0) * way.weights.value(i, 1.0) / total});
            }
            if (fromInput)
                average.terms.prepend({input, 1.0});
            // A lone direct model yields a one-term average, which would only copy the track, so
            // it is dropped.
            if (average.terms.size() > 1 || fromInput) {
                average.text = (fromInput ? QStringLiteral("Building %1") : QStringLiteral("Averaging %1"))
                                   .arg(spoken(stem));
                m_combines.append(average);
            }
        }
        // Labels each model step once every output is known. The "@model" suffix is stripped and
        // repeats are removed, so "vocals@A" and "vocals@B" count once. Song input reads
        // "Separating vocals and drums — A"; any other input reads "Splitting the vocals — A".
        // Every step here passed `entry` earlier, so `model` is set.
        for (Step& step : m_steps) {
            if (step.kind != Step::Kind::model)
                continue;
            const ModelCatalog::Entry* model = m_lookup(step.model);
            QStringList made;
            for (const RunPlan::Output& output : std::as_const(step.outputs)) {
                const QString stem = output.track.section(QLatin1Char('@'), 0, 0);
                if (!made.contains(stem))
                    made.append(stem);
            }
            step.text = step.input.isEmpty()
                ? QStringLiteral("Separating %1 — %2").arg(spokenList(made), model->displayName())
                : QStringLiteral("Splitting the %1 — %2").arg(spoken(step.input), model->displayName());
        }
    }

    // Builds the steps computed from other tracks. Remainders are combines (parent minus
    // siblings). The residual is the song minus every needed top-level stem except "other", and if
    // several are needed the last one is kept. Rules are grouped by rule name, one step per rule,
    // in table order.
    void planDerived()
    {
        QStringList topLevel;
        for (const StemCategory& category : StemCategory::all()) {
            if (!category.isSubStem() && category.id != QLatin1String("other")
                && m_needed.contains(category.id))
                topLevel.append(category.id);
        }
        QList<Step> rules;
        for (const QString& stem : std::as_const(m_needed)) {
            const Way way = wayOf(stem);
            if (way.kind == Way::Kind::remainder) {
                Step step;
                step.kind = Step::Kind::combine;
                step.track = stem;
                step.terms.append({parentOf(stem), 1.0});
                for (const QString& sibling : way.minus)
                    step.terms.append({sibling, -1.0});
                step.text = QStringLiteral("Building %1").arg(spoken(stem));
                m_combines.append(step);
                // A partition is recorded only when the remainder and all its siblings were asked.
                // Example: remainder R of parent P with minus {A, B} gives partitions[P] = {A, B,
                // R}, which sum to P.
                if (m_asked.contains(stem)
                    && std::all_of(way.minus.cbegin(), way.minus.cend(),
                        [&](const QString& sibling) { return m_asked.contains(sibling); }))
                    m_partitions.insert(parentOf(stem), way.minus + QStringList {stem});
            } else if (way.kind == Way::Kind::residual) {
                Step step;
                step.kind = Step::Kind::combine;
                step.track = stem;
                step.terms.append({RunPlan::kSong, 1.0});
                for (const QString& top : std::as_const(topLevel))
                    step.terms.append({top, -1.0});
                step.text = QStringLiteral("Building %1").arg(spoken(stem));
                m_residual = step;
            }
        }
        // The rules in table order (the vocal parts before the drum parts), as always.
        for (const Way& listed : std::as_const(m_table)) {
            const QString& stem = listed.stem;
            const Way way = wayOf(stem);
            // Unlike the other kinds, a rule runs only for stems that were asked, not for stems
            // that are merely needed.
            if (way.kind == Way::Kind::rule && m_asked.contains(stem)) {
                auto found = std::find_if(
                    rules.begin(), rules.end(), [&](const Step& s) { return s.rule == way.rule; });
                if (found == rules.end()) {
                    rules.append(Step {});
                    found = rules.end() - 1;
                }
                Step& step = *found;
                step.kind = Step::Kind::rule;
                step.rule = way.rule;
                step.input = parentOf(stem);
                step.stems.append(stem);
            }
        }
        m_rules = rules;
    }

    // Every step after the steps that make its inputs; combines as soon as they can run, the
    // residual after every top-level stem, rules last (as the one-model runs always did).
    QList<Step> orderedSteps() const
    {
        // Greedy dependency order: repeatedly take the first pending step whose inputs are all
        // ready, then mark its tracks ready. The song is ready from the start, which also covers
        // combines whose `input` stays empty. Among ready steps, plan order is kept.
        QList<Step> pending = m_steps + m_combines;
        QList<Step> ordered;
        QSet<QString> ready {RunPlan::kSong};
        const auto inputsOf = [](const Step& step) {
            QStringList inputs {step.input};
            for (const RunPlan::Term& term : step.terms)
                inputs.append(term.track);
            return inputs;
        };
        const auto tracksOf = [](const Step& step) {
            QStringList tracks = step.stems;
            if (step.other)
                tracks.append(QStringLiteral("other"));
            for (const RunPlan::Output& output : step.outputs)
                tracks.append(output.track);
            if (!step.track.isEmpty())
                tracks.append(step.track);
            return tracks;
        };
        while (!pending.isEmpty()) {
            qsizetype next = -1;
            for (qsizetype i = 0; i < pending.size() && next < 0; ++i) {
                const QStringList inputs = inputsOf(pending[i]);
                if (std::all_of(
                        inputs.cbegin(), inputs.cend(), [&](const QString& t) { return ready.contains(t); }))
                    next = i;
            }
            // With no runnable step, whatever is still pending is left out of the plan.
            if (next < 0)
                break; // Cannot happen: every input is made by some step.
            const Step step = pending.takeAt(next);
            for (const QString& track : tracksOf(step))
                ready.insert(track);
            ordered.append(step);
        }
        // The residual and the rules never enter `pending`; they are appended after every other
        // step.
        if (m_residual)
            ordered.append(*m_residual);
        return ordered + m_rules;
    }

    void fail(const QString& reason)
    {
        if (m_failure.isEmpty())
            m_failure = reason;
    }

    const RecipeChoice& m_choice;
    QStringList m_asked;
    const RunPlan::Lookup& m_lookup;
    const QList<Way> m_table;
    QHash<QString, QStringList> m_partitions;
    QStringList m_needed;
    QList<Step> m_steps;
    QList<Step> m_combines;
    std::optional<Step> m_residual;
    QList<Step> m_rules;
    QString m_failure;
};

} // namespace

// Each call plans with a fresh `Planner`, so no state carries over between plans.
std::optional<RunPlan> RunPlan::make(const RecipeChoice& choice, const QStringList& stems, QString* error,
    const Lookup& lookup, const BestBudget::Speeds& speeds)
{
    return Planner(choice, stems, lookup, speeds).plan(error);
}

// Only model and single-pass steps cost compute; combines and rules count as free. Example: costs
// 0.5 and 0 with `unmeasured` 1.0 give 1.5.
double RunPlan::cost(double unmeasured) const
{
    double total = 0.0;
    for (const Step& step : steps) {
        if (step.kind == Step::Kind::model || step.kind == Step::Kind::singlePass)
            total += step.cost > 0.0 ? step.cost : unmeasured;
    }
    return total;
}
