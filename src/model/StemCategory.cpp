// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/StemCategory.h"

#include <QStringList>

namespace {

// Colour channels are fractions from 0 to 1. Without a parent, parentCategory stays empty, so
// isSubStem() is false and the entry is top-level.
StemCategory entry(const char* id, const char* icon, double r, double g, double b, SeparationBackend backend,
    const char* parent = nullptr)
{
    StemCategory c;
    c.id = QString::fromLatin1(id);
    c.icon = QString::fromLatin1(icon);
    c.colorRed = r;
    c.colorGreen = g;
    c.colorBlue = b;
    c.backend = backend;
    if (parent)
        c.parentCategory = QString::fromLatin1(parent);
    return c;
}

QList<StemCategory> makeCatalogue()
{
    using B = SeparationBackend;
    // Noise is built apart from the others because entry() cannot set availability or a reason.
    // Its isAvailable flag is what lets available() leave it out.
    StemCategory noise = entry("noise", "bolt.horizontal.fill", 0.7, 0.7, 0.2, B::none);
    noise.isAvailable = false;
    noise.unavailableReason
        = QStringLiteral("Noise/artifact isolation requires a model not yet commercially available.");
    // This is catalogue order, which categoriesFor and available() keep. "other" must stay last,
    // because other() returns all().last(). Sub-stems name their parent by its id.
    return {
        entry("vocals", "mic.fill", 0.0, 0.757, 0.757, B::spleeter2),
        entry("lead_vocals", "mic.circle.fill", 0.0, 0.9, 0.7, B::derived, "vocals"),
        entry("bg_vocals", "person.2.fill", 0.0, 0.75, 0.6, B::derived, "vocals"),
        entry("vocal_fx", "waveform.path", 0.0, 0.65, 0.55, B::derived, "vocals"),
        noise,
        entry("drums", "waveform", 1.0, 0.333, 0.0, B::spleeter4),
        entry("kick", "circle.fill", 1.0, 0.5, 0.0, B::derived, "drums"),
        entry("snare", "oval.fill", 0.9, 0.4, 0.0, B::derived, "drums"),
        entry("toms", "circle.dashed", 0.8, 0.35, 0.0, B::derived, "drums"),
        entry("cymbals", "sparkle", 0.7, 0.7, 0.1, B::derived, "drums"),
        entry("bass", "speaker.wave.3.fill", 0.608, 0.349, 0.714, B::spleeter4),
        entry("guitar", "guitars", 0.18, 0.8, 0.443, B::demucs6),
        entry("piano", "pianokeys", 0.204, 0.596, 0.859, B::spleeter5),
        entry("other", "ellipsis.circle.fill", 0.55, 0.55, 0.57, B::derived),
    };
}

struct Names
{
    const char* id;
    // Each row holds four names, indexed by the integer value of Language. A row must give all
    // four, or a lookup reads past the names it has.
    const char* names[4];
};

// Indexed by Language in declaration order: english, spanish, french, german.
const Names kNames[] = {
    {"vocals", {"Vocals", "Voces", "Voix", "Gesang"}},
    {"lead_vocals", {"Lead Vocals", "Voz principal", "Voix principale", "Hauptstimme"}},
    {"bg_vocals", {"Background Vocals", "Coros", "Chœurs", "Hintergrundstimmen"}},
    {"vocal_fx", {"Vocal FX / Reverb", "Efectos vocales", "FX vocaux", "Vokal-FX"}},
    {"noise", {"Noise / Artifacts", "Ruido / Artefactos", "Bruit / Artefacts", "Rauschen"}},
    {"drums", {"Drums", "Batería", "Batterie", "Schlagzeug"}},
    {"kick", {"Kick", "Bombo", "Grosse caisse", "Bassdrum"}},
    {"snare", {"Snare", "Caja", "Caisse claire", "Snare"}},
    {"toms", {"Toms", "Toms", "Toms", "Toms"}},
    {"cymbals", {"Cymbals", "Platos", "Cymbales", "Becken"}},
    {"bass", {"Bass", "Bajo", "Basse", "Bass"}},
    {"guitar", {"Guitar", "Guitarra", "Guitare", "Gitarre"}},
    {"piano", {"Piano / Keys", "Piano / Teclados", "Piano / Claviers", "Piano / Tasten"}},
    {"synths", {"Synths", "Sintetizadores", "Synthés", "Synthesizer"}},
    {"other", {"Other", "Other", "Autre", "Sonstige"}},
};

} // namespace

const QList<StemCategory>& StemCategory::all()
{
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe. The returned reference stays valid for the rest of the program.
    static const QList<StemCategory> catalogue = makeCatalogue();
    return catalogue;
}

const QList<StemCategory>& StemCategory::available()
{
    // The filtered copy is built once from all(), which initialises the catalogue first if it has
    // not been built yet.
    static const QList<StemCategory> list = [] {
        QList<StemCategory> result;
        for (const StemCategory& c : all()) {
            if (c.isAvailable)
                result.append(c);
        }
        return result;
    }();
    return list;
}

std::optional<StemCategory> StemCategory::category(const QString& withID)
{
    // A linear search over the catalogue with an exact, case-sensitive id match. The result is a
    // copy of the entry, not a reference into the catalogue.
    for (const StemCategory& c : all()) {
        if (c.id == withID)
            return c;
    }
    return std::nullopt;
}

const StemCategory& StemCategory::other()
{
    // This relies on makeCatalogue listing "other" last; inserting an entry after it would change
    // what other() returns.
    return all().last();
}

QString localizedName(const QString& id, Language language)
{
    // The table is tried first, for example "kick" in spanish gives "Bombo". The table can name
    // ids that are not in the catalogue, such as "synths".
    for (const Names& n : kNames) {
        if (id == QLatin1String(n.id))
            return QString::fromUtf8(n.names[static_cast<int>(language)]);
    }
    // Only spaces separate words, so "my_stem" becomes "My_stem".
    QStringList words = id.split(QLatin1Char(' '));
    // Each word gets its first character upper-cased and the rest lower-cased, so "MY stem"
    // becomes "My Stem". Empty words from doubled spaces stay empty, so the join keeps the
    // original spacing.
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}
