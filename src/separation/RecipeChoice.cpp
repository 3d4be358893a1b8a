// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/RecipeChoice.h"

#include "model/StemCategory.h"
#include "separation/BuiltInSeparator.h"

QString RecipeChoice::Ensemble::text() const
{
    QStringList parts;
    for (qsizetype i = 0; i < models.size(); ++i) {
        // weights.value gives 1 for an index past the end or an empty list, and a weight of 1
        // prints as the bare name. Models A and B with weights {2, 1} print as "A:2+B".
        const double weight = weights.value(i, 1.0);
        parts.append(weight == 1.0 ? models[i] : models[i] + QLatin1Char(':') + QString::number(weight));
    }
    return parts.join(QLatin1Char('+'));
}

std::optional<RecipeChoice::Ensemble> RecipeChoice::Ensemble::parse(const QString& text, QString* error)
{
    Ensemble ensemble;
    bool weighted = false;
    for (const QString& part : text.split(QLatin1Char('+'))) {
        const QStringList nameAndWeight = part.split(QLatin1Char(':'));
        const QString name = nameAndWeight.first().trimmed();
        bool ok = true;
        const double weight = nameAndWeight.size() == 2 ? nameAndWeight[1].toDouble(&ok) : 1.0;
        // A part such as "A::2" splits into three pieces and is refused. So is a weight that is
        // not a number, is zero, negative or NaN (the negated test catches it), or is above 1e6.
        if (name.isEmpty() || nameAndWeight.size() > 2 || !ok || !(weight > 0.0) || weight > 1e6) {
            *error
                = QStringLiteral("\"%1\" is not MODEL, MODEL+MODEL or MODEL:WEIGHT+MODEL:WEIGHT").arg(text);
            return std::nullopt;
        }
        // A name may appear only once, so "A+A:2" is refused rather than merged.
        if (ensemble.models.contains(name)) {
            *error = QStringLiteral("%1 is named twice in %2").arg(name, text);
            return std::nullopt;
        }
        weighted = weighted || weight != 1.0;
        ensemble.models.append(name);
        ensemble.weights.append(weight);
    }
    // When every weight is 1 the list is emptied, so "A:1+B" parses equal to "A+B" and prints back
    // as "A+B".
    if (!weighted)
        ensemble.weights.clear();
    return ensemble;
}

std::optional<std::pair<QString, RecipeChoice::Ensemble>> RecipeChoice::parseStemModel(
    const QString& text, QString* error)
{
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // Refuses both a missing '=' and an empty stem name in front of it, as in "=A".
    if (equals <= 0) {
        *error = QStringLiteral("\"%1\" is not STEM=MODEL[+MODEL...]").arg(text);
        return std::nullopt;
    }
    const QString stem = text.left(equals).trimmed();
    const std::optional<StemCategory> category = StemCategory::category(stem);
    // "other" is always derived from the other stems, so no model can be chosen for it.
    if (!category || !category->isAvailable || stem == QLatin1String("other")) {
        *error = QStringLiteral("no model can be chosen for \"%1\"").arg(stem);
        return std::nullopt;
    }
    const std::optional<Ensemble> ensemble = Ensemble::parse(text.mid(equals + 1), error);
    if (!ensemble)
        return std::nullopt;
    return std::make_pair(stem, *ensemble);
}

QString RecipeChoice::describe() const
{
    QStringList parts {BuiltInSeparator::qualityName(quality)};
    if (!singleModel.isEmpty())
        parts.append(singleModel);
    for (auto it = perStem.begin(); it != perStem.end(); ++it)
        parts.append(it.key() + QLatin1Char('=') + it.value().text());
    return parts.join(QLatin1Char(' '));
}
