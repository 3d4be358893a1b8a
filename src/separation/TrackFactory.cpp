// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/TrackFactory.h"

#include "model/StemHierarchy.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// Larger than any index into kMixerOrder, whose fifteen entries rank 0 to 14, so unlisted ids sort
// after every listed one.
constexpr int kUnlistedRank = 99;

// A stem kind's rank is its index here.
const char* const kMixerOrder[] = {"vocals", "lead_vocals", "bg_vocals", "vocal_fx", "noise", "drums", "kick",
    "snare", "toms", "cymbals", "bass", "guitar", "piano", "synths", "other"};

struct BaseName
{
    const char* id;
    const char* title;
};

// Exact titles for the base stems, checked before the generic capitalising in displayName.
const BaseName kBaseNames[] = {
    {"vocals", "Vocals"},
    {"drums", "Drums"},
    {"bass", "Bass"},
    {"piano", "Piano"},
    {"guitar", "Guitar"},
    {"other", "Other"},
};

} // namespace

QString TrackFactory::stemName(const QUrl& url)
{
    // completeBaseName drops only the last extension ("drums.left.flac" gives "drums.left"). The
    // replacement applies anywhere in the name, so "piano_accompaniment" becomes "piano_other".
    QString name = QFileInfo(url.toLocalFile()).completeBaseName();
    name.replace(QStringLiteral("accompaniment"), QStringLiteral("other"));
    return name.toLower();
}

QString TrackFactory::displayName(const QString& stemName)
{
    for (const BaseName& base : kBaseNames) {
        if (stemName == QLatin1String(base.id))
            return QString::fromLatin1(base.title);
    }
    // "lead_vocals" becomes "Lead" and "Vocals", joined as "Lead Vocals"; empty words from doubled
    // separators are kept, so the spacing survives the join.
    QStringList words = QString(stemName).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

QString TrackFactory::shownName(const StemTrack& track, Language language)
{
    const QString stem = stemName(track.fileURL());
    // A stem outside the catalogue is shown by its stored title as it is.
    if (!StemCategory::category(stem))
        return track.displayName();
    const QString& given = track.displayName();
    // A title counts as the track's own only when it differs from both generated forms. A track
    // titled "Vocals" for stem "vocals" is not its own, so it is shown in `language`.
    const bool ownName = given != displayName(stem) && given != localizedName(stem, Language::english);
    return ownName ? given : localizedName(stem, language);
}

int TrackFactory::rank(const QString& id)
{
    for (int i = 0; i < static_cast<int>(std::size(kMixerOrder)); ++i) {
        if (id == QLatin1String(kMixerOrder[i]))
            return i;
    }
    return kUnlistedRank;
}

StemTrackList TrackFactory::makeTracks(const QList<QUrl>& urls, const StemHierarchy& hierarchy)
{
    StemTrackList tracks;
    tracks.reserve(urls.size());
    for (const QUrl& url : urls) {
        const QString name = stemName(url);
        const StemCategory category = StemCategory::category(name).value_or(StemCategory::other());
        tracks.append(StemTrackPtr::create(category, url, displayName(name)));
    }
    // stable_sort keeps announcement order among equal ranks, so two unlisted stems stay in the
    // order they were announced.
    std::stable_sort(tracks.begin(), tracks.end(), [](const StemTrackPtr& a, const StemTrackPtr& b) {
        return rank(a->category().id) < rank(b->category().id);
    });
    // Defaults are applied to the list in its final, sorted order.
    hierarchy.applyDefaults(tracks);
    return tracks;
}
