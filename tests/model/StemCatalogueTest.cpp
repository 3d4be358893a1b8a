// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SeparationBackend.h"
#include "model/StemCategory.h"
#include "model/StemTrack.h"

#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

// The catalogue has 14 distinct ids ending with other. Each sub-stem is derived, and its parent
// exists and has no parent of its own. Noise is the only unavailable category and the only one
// with a reason.
TEST(StemCatalogue, InvariantsHold)
{
    const auto& all = StemCategory::all();
    ASSERT_EQ(all.size(), 14);
    EXPECT_EQ(all.last().id, "other");
    QSet<QString> ids;
    for (const StemCategory& c : all) {
        ids.insert(c.id);
        if (c.parentCategory) {
            EXPECT_EQ(c.backend, SeparationBackend::derived) << c.id.toStdString();
            const auto parent = StemCategory::category(*c.parentCategory);
            ASSERT_TRUE(parent);
            EXPECT_FALSE(parent->parentCategory) << "sub-stems have no sub-stems";
        }
        EXPECT_EQ(c.isAvailable, c.id != "noise");
        EXPECT_EQ(c.unavailableReason.has_value(), c.id == "noise");
    }
    EXPECT_EQ(ids.size(), 14);
    EXPECT_EQ(StemCategory::other().backend, SeparationBackend::derived);
    EXPECT_FALSE(StemCategory::other().parentCategory);
}

// This is the catalogue order with noise left out, and other stays last.
TEST(StemCatalogue, AvailableSkipsNoiseInCatalogueOrder)
{
    QStringList ids;
    for (const StemCategory& c : StemCategory::available())
        ids.append(c.id);
    EXPECT_EQ(ids.join(','),
        "vocals,lead_vocals,bg_vocals,vocal_fx,drums,kick,snare,toms,cymbals,bass,guitar,"
        "piano,other");
}

// Lookup is case-sensitive and knows only catalogue ids; guitar's icon, green component and
// backend are pinned.
TEST(StemCatalogue, LookupIsExact)
{
    EXPECT_TRUE(StemCategory::category("vocals"));
    EXPECT_FALSE(StemCategory::category("Vocals"));
    EXPECT_FALSE(StemCategory::category("synths"));
    const auto guitar = StemCategory::category("guitar");
    ASSERT_TRUE(guitar);
    EXPECT_EQ(guitar->icon, "guitars");
    EXPECT_DOUBLE_EQ(guitar->colorGreen, 0.8);
    EXPECT_EQ(guitar->backend, SeparationBackend::demucs6);
}

// Ids without a translation are capitalized word by word, splitting on spaces only: the first
// letter goes up and the rest go down, so "my_stem" gives "My_stem" and "SOME loud thing" gives
// "Some Loud Thing".
TEST(StemCatalogue, LocalizedNames)
{
    struct Case
    {
        const char* id;
        Language language;
        const char* expected;
    };
    const Case cases[] = {
        {"other", Language::spanish, "Other"},
        {"other", Language::german, "Sonstige"},
        {"toms", Language::french, "Toms"},
        {"bg_vocals", Language::french, "Chœurs"},
        {"drums", Language::spanish, "Batería"},
        {"synths", Language::german, "Synthesizer"},
        {"piano", Language::english, "Piano / Keys"},
        {"strings", Language::german, "Strings"},
        {"my_stem", Language::english, "My_stem"},
        {"SOME loud thing", Language::french, "Some Loud Thing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(localizedName(c.id, c.language), QString::fromUtf8(c.expected)) << c.id;
}

// The loop covers every backend only while none is the last enumerator and the values are
// contiguous; "demucs" alone is not a raw value.
TEST(StemCatalogue, BackendRawValues)
{
    EXPECT_EQ(SeparationBackends::fromRawValue("demucs6"), SeparationBackend::demucs6);
    EXPECT_FALSE(SeparationBackends::fromRawValue("demucs"));
    for (int i = 0; i <= static_cast<int>(SeparationBackend::none); ++i) {
        const auto backend = static_cast<SeparationBackend>(i);
        EXPECT_EQ(SeparationBackends::fromRawValue(SeparationBackends::rawValue(backend)), backend);
    }
}

// A new track starts at volume 1, unmuted, unsoloed, 44100 Hz and 0 s, with a non-null id, and
// every track gets an id of its own.
TEST(StemTrack, StartsAtDefaultsAndNotifiesOnlyOnChange)
{
    StemTrack track(*StemCategory::category("bass"), QUrl::fromLocalFile("/tmp/bass.wav"), "Bass");
    EXPECT_DOUBLE_EQ(track.volume(), 1.0);
    EXPECT_FALSE(track.isMuted());
    EXPECT_FALSE(track.isSoloed());
    EXPECT_DOUBLE_EQ(track.sampleRate(), 44100.0);
    EXPECT_DOUBLE_EQ(track.durationSeconds(), 0.0);
    EXPECT_FALSE(track.id().isNull());

    // Setting a value the track already has emits nothing; each real change emits exactly one
    // signal.
    QSignalSpy volume(&track, &StemTrack::volumeChanged);
    QSignalSpy muted(&track, &StemTrack::isMutedChanged);
    track.setVolume(1.0);
    track.setMuted(false);
    EXPECT_EQ(volume.count(), 0);
    EXPECT_EQ(muted.count(), 0);
    track.setVolume(0.5);
    track.setMuted(true);
    EXPECT_EQ(volume.count(), 1);
    EXPECT_EQ(muted.count(), 1);

    StemTrack other(*StemCategory::category("bass"), QUrl::fromLocalFile("/tmp/bass.wav"), "Bass");
    EXPECT_NE(track.id(), other.id());
}
