// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/SeparationQuality.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

/// What the user chose for a run of the built-in engine: the quality, optionally one model for
/// the single pass of Standard and High (the program's "--model NAME"), and per stem a model or
/// an ensemble replacing the recipe's ("--model vocals=A+B"). A plain value; any thread.
struct RecipeChoice
{
    /// Several models whose outputs are averaged, weighted; one model is an ensemble of one.
    struct Ensemble
    {
        QStringList models;
        /// One per model; empty = equal weights.
        QList<double> weights;

        /// "A+B", with ":W" after a model whose weight is not 1.
        QString text() const;
        /// Reads "A", "A+B", "A:2+B:1". Nothing (and a reason in `error`) for a malformed text.
        static std::optional<Ensemble> parse(const QString& text, QString* error);
        friend bool operator==(const Ensemble&, const Ensemble&) = default;
    };

    SeparationQuality quality = SeparationQuality::standard;
    QString singleModel;
    QMap<QString, Ensemble> perStem;

    /// Reads "STEM=A+B"; nothing (and a reason in `error`) when it is not of that form or the
    /// stem is not one of ours.
    static std::optional<std::pair<QString, Ensemble>> parseStemModel(const QString& text, QString* error);
    /// "best", then the per-stem choices ("best vocals=A+B drums=C"): names the recipe in records.
    QString describe() const;
    friend bool operator==(const RecipeChoice&, const RecipeChoice&) = default;
};
