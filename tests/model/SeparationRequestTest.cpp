// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SeparationRequest.h"

#include <gtest/gtest.h>

// Known ids are put in catalogue order and joined by commas, and "other" is appended once at least
// one known id is selected. Unknown or wrongly cased ids are dropped, and when none is known the
// argument is empty. For example, {bass, vocals, kick} gives "vocals,kick,bass,other".
TEST(SeparationRequest, SelectionBecomesCatalogueOrderWithOtherLast)
{
    struct Case
    {
        QSet<QString> selection;
        const char* expected;
    };
    const Case cases[] = {
        {{"vocals"}, "vocals,other"},
        {{"other"}, "other"},
        {{"bass", "vocals", "kick"}, "vocals,kick,bass,other"},
        {{"noise", "vocals"}, "vocals,other"},
        {{"other", "drums"}, "drums,other"},
        {{"noise", "synths", "Vocals"}, ""},
        {{}, ""},
        {{"lead_vocals"}, "lead_vocals,other"},
    };
    for (const Case& c : cases) {
        const SeparationRequest request = SeparationRequest::make(
            QUrl::fromLocalFile("/in/song.mp3"), QUrl::fromLocalFile("/out"), c.selection);
        EXPECT_EQ(request.stemsArgument(), QString::fromLatin1(c.expected));
        EXPECT_EQ(request.inputURL.toLocalFile(), "/in/song.mp3");
        EXPECT_EQ(request.outputFolder.toLocalFile(), "/out");
    }
}

// Feeding in all 14 catalogue ids yields 13 categories, so one id is dropped, and every category
// kept is available, with other last.
TEST(SeparationRequest, AllAvailableSelectionKeepsEveryKindOnce)
{
    QSet<QString> all;
    for (const StemCategory& c : StemCategory::all())
        all.insert(c.id);
    const auto categories = SeparationRequest::categoriesFor(all);
    EXPECT_EQ(categories.size(), 13);
    EXPECT_EQ(categories.last().id, "other");
    for (const StemCategory& c : categories)
        EXPECT_TRUE(c.isAvailable);
}
