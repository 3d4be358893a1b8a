// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/StemHierarchy.h"

#include <algorithm>

namespace {
bool holds(const StemTrackList& tracks, const QString& id)
{
    // Null entries in the list are skipped rather than dereferenced.
    return std::any_of(
        tracks.begin(), tracks.end(), [&](const StemTrackPtr& t) { return t && t->category().id == id; });
}
} // namespace

StemHierarchy::StemHierarchy(QHash<QString, QStringList> partitions)
    : m_partitions(std::move(partitions))
{
}

bool StemHierarchy::childrenPartitionParent(const QString& parentID) const
{
    // A parent with no entry, or with an empty list, counts as not partitioned. With the default
    // constructor this is false for every id.
    return !m_partitions.value(parentID).isEmpty();
}

QString StemHierarchy::loadedParent(const StemTrack& track, const StemTrackList& tracks)
{
    const auto& parent = track.category().parentCategory;
    // The result is empty when the track has no parent, or when its parent is not among `tracks`.
    return parent && holds(tracks, *parent) ? *parent : QString();
}

bool StemHierarchy::replacedByChildren(const QString& parentID, const StemTrackList& tracks) const
{
    // A missing entry gives an empty list, so the result is false.
    const QStringList parts = m_partitions.value(parentID);
    // A part missing: only the parent has all of it.
    return !parts.isEmpty()
        && std::all_of(parts.begin(), parts.end(), [&](const QString& id) { return holds(tracks, id); });
}

bool StemHierarchy::startsMuted(const StemTrack& track, const StemTrackList& tracks) const
{
    const QString& id = track.category().id;
    const QString parent = loadedParent(track, tracks);
    // Take partitions {drums: [kick, snare, toms, cymbals]}. With all four loaded, kick plays and
    // drums starts muted. If snare is missing, kick starts muted and drums plays. A loaded
    // sub-stem outside the partition always starts muted.
    if (!parent.isEmpty())
        return !(replacedByChildren(parent, tracks) && m_partitions.value(parent).contains(id));
    // A sub-stem whose parent is not loaded reaches this line and plays. A top-level stem is muted
    // only when its parts are all loaded.
    return !track.category().isSubStem() && replacedByChildren(id, tracks);
}

void StemHierarchy::applyDefaults(const StemTrackList& tracks) const
{
    // This loop only ever mutes and never unmutes, so it relies on fresh tracks starting unmuted.
    for (const StemTrackPtr& track : tracks) {
        if (track && startsMuted(*track, tracks))
            track->setMuted(true);
    }
}

void StemHierarchy::join(StemTrack& track, const StemTrackList& tracks) const
{
    if (startsMuted(track, tracks)) {
        track.setMuted(true);
        return;
    }
    const QString parent = loadedParent(track, tracks);
    // The function stops here unless the parent is loaded and this track completes its partition.
    if (parent.isEmpty() || !replacedByChildren(parent, tracks))
        return;
    const QStringList parts = m_partitions.value(parent);
    // The parent is muted and every part is unmuted, including parts that were muted while the set
    // was incomplete. Tracks outside the partition are left as they are.
    for (const StemTrackPtr& other : tracks) {
        if (!other)
            continue;
        if (other->category().id == parent)
            other->setMuted(true);
        else if (parts.contains(other->category().id))
            other->setMuted(false);
    }
}
