// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/StemHierarchy.h"
#include "model/StemTrack.h"

#include <QList>
#include <QString>
#include <QUrl>

/// Turns the stem files a run announced into mixer tracks. Main thread (tracks are QObjects).
class TrackFactory
{
public:
    /// One track per file, sorted stably by the kind's place in the mixer (vocals first,
    /// "other" last, unknown kinds after all of them), a sub-stem right after its parent. A
    /// sub-stem whose parent is among them starts muted, unless `hierarchy` says its parts sum
    /// to the parent: then the parent does.
    static StemTrackList makeTracks(const QList<QUrl>& urls, const StemHierarchy& hierarchy = {});

    /// The stem name of a file: its name without extension, "accompaniment" read as "other",
    /// lower-cased. Any thread.
    static QString stemName(const QUrl& url);
    /// The track title for a stem name: the six base names as words, anything else with "_" as
    /// spaces and each word capitalised. Any thread.
    static QString displayName(const QString& stemName);
    /// The name the window shows for a track: a catalogue stem by its name in `language` (as the
    /// stem selector names it), unless the track was given a name of its own (a stem file's
    /// slot names). Main thread.
    static QString shownName(const StemTrack& track, Language language);
    /// The mixer position of a kind id; 99 for ids outside the list. Any thread.
    static int rank(const QString& id);
};
