// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/ModelCatalog.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

/// Which models Best uses for the stems the user left to it, so that a run with every stem fits
/// the budget: a 4-minute song in 30 minutes on a 2-core machine, 7.5 s of wall time per second
/// of audio. Each group of stems has its candidates, best first: a model at its config's
/// overlap, the same with fewer overlapping chunks (time grows with the overlap), smaller
/// models, and last the way Standard makes those stems. The time of a candidate is the speed
/// measured the first time it ran here, else the catalogue's figure; one that has neither is
/// not counted on.
///
/// Of all combinations that fit (a few thousand), the choice is the one with the most groups made
/// by a model made for them (a RoFormer or MDX23C for the vocals, DrumSep for the drum parts, the
/// karaoke and de-reverb models, SCNet for drums and bass), and among those, the best candidate
/// for each group in order of importance: vocals, drum parts, lead and background vocals, drums
/// and bass, vocal FX. So every stem comes from the model made for it where time allows, and the
/// time left goes to the most important stems. A plain table; any thread.
struct BestBudget
{
    /// Wall seconds per second of audio a Best run with every stem may take.
    static constexpr double kBudget = 7.5;
    /// What a run spends beside its models (loading them, reading the song, sums, writing
    /// files), per second of audio.
    static constexpr double kOverhead = 0.3;

    struct Candidate
    {
        /// Empty = Standard's way for the group (the fixed sub-stem rule, the six-stem model).
        QString model;
        /// Chunks covering each stretch of audio; 0 = the config's.
        int overlap = 0;

        /// "name", "name, overlap 1", or "rule".
        QString text() const;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };
    struct Group
    {
        QString id;
        /// The stems a model of the group makes (the others of the group are what is left of
        /// their parent).
        QStringList stems;
        /// How many of the first candidates are models made for the group (not a general model
        /// or Standard's way).
        qsizetype madeFor = 0;
        /// Best first.
        QList<Candidate> candidates;
    };
    /// Per group id, the candidate chosen.
    using Choice = QMap<QString, Candidate>;
    /// The wall seconds per second of audio a model took here at its config's overlap, if known.
    using Speeds = std::function<std::optional<double>(const QString& model)>;
    using Lookup = std::function<const ModelCatalog::Entry*(const QString&)>;

    /// The groups in order of importance: "vocals", "drum_parts", "lead_bg", "drums_bass",
    /// "vocal_fx". Guitar and piano always come from the six-stem model, which every Best run
    /// with all stems uses.
    static const QList<Group>& groups();
    /// The model every Best run uses for guitar and piano.
    static QString sixStemModel();

    /// Wall seconds per second of audio of `candidate`; nothing when its time is not known or it
    /// is not in the catalogue. A rule costs nothing.
    static std::optional<double> cost(const Candidate& candidate, const Speeds& speeds, const Lookup& lookup);
    /// The models' time of a whole choice: each model (at an overlap) counted once, the six-stem
    /// model always.
    static double total(const Choice& choice, const Speeds& speeds, const Lookup& lookup);
    /// The choice for this machine.
    static Choice choose(const Speeds& speeds, const Lookup& lookup, double budget = kBudget);
};
