// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MixSettings.h"

#include <gtest/gtest.h>

// Each case says whether parseIDs accepts the text, and the error string must be empty exactly
// when it does, so a refusal with no message fails the second check. IDs are case-sensitive
// ("Vocals" is refused), spaces around IDs and commas are trimmed, and an empty text or a lone
// comma is refused.
TEST(MixSettings, ParsesIDListsAndRejectsUnknownOnes)
{
    struct Case
    {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"vocals", true},
        {"vocals,drums", true},
        {" bass , kick ", true},
        {"Vocals", false},
        {"synths", false},
        {"noise", false},
        {"", false},
        {",", false},
    };
    for (const Case& c : cases) {
        QString error;
        const auto ids = MixSettings::parseIDs(c.text, &error);
        EXPECT_EQ(ids.has_value(), c.ok) << c.text;
        EXPECT_EQ(error.isEmpty(), c.ok) << c.text;
    }
    QString error;
    // With the spaces dropped, " bass , kick " parses to the set {bass, kick}, in no particular
    // order.
    EXPECT_EQ(*MixSettings::parseIDs(" bass , kick ", &error), (QSet<QString> {"bass", "kick"}));
}

// Volumes are id=value pairs. The cases show that a value must be a number from 0 to 1 inclusive
// (0 and 1 pass; 1.5, -0.1 and nan fail), the id must be a known category, and a pair with no '='
// or no id is refused.
TEST(MixSettings, ParsesVolumes)
{
    struct Case
    {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"vocals=0.5", true},
        {"vocals=0.5,bass=1", true},
        {"vocals=0", true},
        {"vocals", false},
        {"=0.5", false},
        {"vocals=loud", false},
        {"vocals=1.5", false},
        {"vocals=-0.1", false},
        {"vocals=nan", false},
        {"guitarz=0.5", false},
        {"", false},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(MixSettings::parseVolumes(c.text, &error).has_value(), c.ok) << c.text;
    }
    QString error;
    const auto volumes = MixSettings::parseVolumes("vocals=0.5,bass=1", &error);
    EXPECT_DOUBLE_EQ(volumes->value("vocals"), 0.5);
    EXPECT_DOUBLE_EQ(volumes->value("bass"), 1.0);
}

// applyTo matches settings to tracks by category ID: drums is muted, vocals is soloed at 0.25, and
// "other", named nowhere, stays unmuted and unsoloed at the default volume 1.0.
TEST(MixSettings, AppliesByCategoryID)
{
    auto make = [](const char* id) {
        return StemTrackPtr::create(*StemCategory::category(id),
            QUrl::fromLocalFile(QString("/s/%1.wav").arg(id)), QString::fromLatin1(id));
    };
    const StemTrackList tracks {make("vocals"), make("drums"), make("other")};
    MixSettings settings;
    settings.muted = {"drums"};
    settings.soloed = {"vocals"};
    settings.volumes = {{"vocals", 0.25}};
    settings.applyTo(tracks);
    EXPECT_TRUE(tracks[0]->isSoloed());
    EXPECT_DOUBLE_EQ(tracks[0]->volume(), 0.25);
    EXPECT_TRUE(tracks[1]->isMuted());
    EXPECT_FALSE(tracks[2]->isMuted());
    EXPECT_FALSE(tracks[2]->isSoloed());
    EXPECT_DOUBLE_EQ(tracks[2]->volume(), 1.0);
}
