// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/BestBudget.h"
#include "separation/SeparationQuality.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

/// How each stem is made at each quality: the table the separator plans its runs from.
///
/// Standard and High run one model over the song for every top-level stem (the first of the
/// quality's models that makes all the stems asked), "other" is the sum of that model's sources
/// nobody asked for, and the sub-stems come from fixed rules (Mid/Side, frequency bands).
///
/// Best makes every stem with the model made for it that fits its time budget (BestBudget picks
/// them for this machine): a model on the song or on the stem the sub-stem belongs to, or, for a
/// group of stems no model fits for, Standard's way. "other" is the residual, the song minus the top-level
/// stems produced, so the stems at unity add up to the song. Background vocals are the vocals minus the lead,
/// and cymbals are the drums minus kick, snare and toms (the drum model's hi-hat, ride and crash, and
/// whatever it left unassigned), so lead + background vocals give back the vocals and the four
/// drum parts give back the drums. Vocal FX is the wet part a de-reverb model removes from the
/// vocals: it is contained in the vocals (and in lead and background), never added to them.
/// A plain table; any thread.
struct Recipes
{
    struct Way
    {
        enum class Kind
        {
            /// A model (or an ensemble: a weighted average) on the song or on the parent stem.
            model,
            /// Standard and High: one model for every top-level stem.
            singlePass,
            /// The sources of the single-pass model that no asked stem takes.
            complement,
            /// The song minus the top-level stems produced.
            residual,
            /// The parent stem minus `minus` (its other sub-stems).
            remainder,
            /// A fixed rule on the parent stem ("vocal-split", "drum-split").
            rule
        };
        QString stem;
        Kind kind = Kind::model;
        /// model: the ensemble's members; singlePass: the models in order of preference.
        QStringList models;
        /// model: the members' weights; empty = equal.
        QList<double> weights;
        QStringList minus;
        QString rule;
        /// model: the chunks covering each stretch of audio; 0 = the config's.
        int overlap = 0;

        friend bool operator==(const Way&, const Way&) = default;
    };

    /// Every way of a quality, in the catalogue order of the stems; Best's models are chosen
    /// with the speeds measured here (`speeds`, else the catalogue's figures).
    static QList<Way> table(SeparationQuality quality, const BestBudget::Speeds& speeds = {},
        const BestBudget::Lookup& lookup = ModelCatalog::find);
    /// Best's ways for a choice of models per group.
    static QList<Way> best(const BestBudget::Choice& choice);
    /// The way `stem` is made at `quality`; nothing for a stem the table lacks.
    static std::optional<Way> way(SeparationQuality quality, const QString& stem,
        const BestBudget::Speeds& speeds = {}, const BestBudget::Lookup& lookup = ModelCatalog::find);
};
