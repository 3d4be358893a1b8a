// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/BestBudget.h"
#include "separation/ModelCatalog.h"
#include "separation/RecipeChoice.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

/// The steps of one run, planned from the recipe table, the user's choices and the stems
/// asked: which model runs on what, which files each step writes and how the stems that no
/// model makes directly are computed. Every intermediate result is a named track: an asked
/// stem's track is its id and becomes a stem file; any other track is a scratch file of the run.
/// A plain value; any thread.
struct RunPlan
{
    /// The input of a model or a rule: the song (an empty track name) or a track of the run.
    static inline const QString kSong;

    struct Output
    {
        QString track;
        /// The model's sources summed into it.
        QStringList sources;
    };
    struct Term
    {
        QString track; ///< empty = the song
        double coefficient = 1.0;
    };
    struct Step
    {
        enum class Kind
        {
            /// One model over the song for every top-level stem: the asked sources as themselves,
            /// "other" (when `other`) as the sum of the rest. Outputs follow the loaded model.
            singlePass,
            /// A model on `input`, writing `outputs`.
            model,
            /// `track` = the sum of `terms`, sample by sample.
            combine,
            /// A fixed rule (`rule`) on `input`, writing the asked sub-stems `stems`.
            rule
        };
        Kind kind = Kind::model;
        QString model;
        QString input;
        QList<Output> outputs;
        /// singlePass: the top-level stems asked or needed; rule: the sub-stems asked.
        QStringList stems;
        bool other = false;
        QString track;
        QList<Term> terms;
        QString rule;
        /// The stage shown while it runs, empty for none.
        QString text;
        /// Seconds of compute per second of audio (0 = not measured).
        double cost = 0.0;
        /// model: the chunks covering each stretch of audio; 0 = the config's.
        int overlap = 0;
    };

    QList<Step> steps;
    /// The asked stems, in the order asked.
    QStringList stems;
    /// Every model the run uses, in order of first use.
    QStringList models;
    /// The recipe in words, for records ("best", "best vocals=A+B").
    QString recipe;
    /// Per parent stem, the asked sub-stems that sum to it sample by sample (one of them being
    /// the parent minus the others), so that a mixer can play them in its place.
    QHash<QString, QStringList> partitions;

    /// Looks a model up; ModelCatalog::find by default.
    using Lookup = std::function<const ModelCatalog::Entry*(const QString&)>;

    /// The plan for `stems` (ids) under `choice`. Nothing (and the reason in `error`) when a
    /// model is unknown or cannot make the stem it is chosen for.
    /// Best's models are chosen within its budget with the speeds measured here (`speeds`).
    static std::optional<RunPlan> make(const RecipeChoice& choice, const QStringList& stems, QString* error,
        const Lookup& lookup = ModelCatalog::find, const BestBudget::Speeds& speeds = {});

    /// True when `track` is an asked stem (a file the run delivers), false for a scratch track.
    bool isFinal(const QString& track) const { return stems.contains(track); }
    /// Seconds of compute per second of audio for the whole plan; models not measured count as
    /// `unmeasured`.
    double cost(double unmeasured = 1.0) const;
};
