// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/StemTrack.h"

#include <QHash>
#include <QString>
#include <QStringList>

/// How sub-stems and their parent share the mixer, so that a mix left as it was loaded plays no
/// part twice. A sub-stem is carved out of its parent, so both at full level would double it.
///
/// When some sub-stems of a parent partition it (they sum to the parent) and all of those are
/// loaded, the parent is replaced by them: the parent starts muted and each part can be set on
/// its own. Otherwise the parent plays and its loaded sub-stems start muted, ready to be
/// soloed or switched in. Either way a unity mix equals the mix of the top-level stems.
/// Main thread (it writes tracks).
class StemHierarchy
{
public:
    /// The rule for stems made by one model and the fixed sub-stem rules: no parent's sub-stems
    /// partition it (the vocal parts are Mid/Side views and the drum bands overlap).
    StemHierarchy() = default;
    /// A rule that knows, per parent id, which of its sub-stems sum to it (a Best run's lead and
    /// background vocals, its kick, snare, toms and cymbals: RunPlan::partitions).
    explicit StemHierarchy(QHash<QString, QStringList> partitions);

    /// Whether some sub-stems of `parentID` sum to it.
    bool childrenPartitionParent(const QString& parentID) const;
    /// The parent id of `track` when that parent is among `tracks`, else empty: the row sits
    /// under its parent's.
    static QString loadedParent(const StemTrack& track, const StemTrackList& tracks);
    /// Whether `track` starts muted in a mixer holding `tracks`.
    bool startsMuted(const StemTrack& track, const StemTrackList& tracks) const;
    /// Mutes every track of `tracks` that starts muted. Called once, on freshly made tracks.
    void applyDefaults(const StemTrackList& tracks) const;
    /// `track` has just joined `tracks` (which hold it): it starts muted as in a mixer loaded at
    /// once, and when it completes the parts of its parent, the parent is muted and the parts play.
    void join(StemTrack& track, const StemTrackList& tracks) const;

private:
    bool replacedByChildren(const QString& parentID, const StemTrackList& tracks) const;

    QHash<QString, QStringList> m_partitions;
};
