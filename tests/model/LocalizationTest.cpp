// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/Language.h"
#include "model/LocalizedText.h"

#include <gtest/gtest.h>

// Only the locale's language counts, never its country: both French locales give french.
// Portuguese and the C locale fall back to english.
TEST(Localization, SystemDefaultFollowsTheLocaleLanguage)
{
    struct Case
    {
        QLocale locale;
        Language expected;
    };
    const Case cases[] = {
        {QLocale(QLocale::French, QLocale::Canada), Language::french},
        {QLocale(QLocale::French, QLocale::France), Language::french},
        {QLocale(QLocale::Spanish, QLocale::Mexico), Language::spanish},
        {QLocale(QLocale::German, QLocale::Germany), Language::german},
        {QLocale(QLocale::German, QLocale::Austria), Language::german},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), Language::english},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), Language::english},
        {QLocale::c(), Language::english},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Languages::systemDefault(c.locale), c.expected) << c.locale.name().toStdString();
}

// Exactly four languages exist, each raw value round-trips, and codes are matched exactly: "it" is
// unknown and "EN" is refused.
TEST(Localization, RawValuesAndNativeNames)
{
    EXPECT_EQ(Languages::allCases().size(), 4);
    for (Language language : Languages::allCases())
        EXPECT_EQ(Languages::fromRawValue(Languages::rawValue(language)), language);
    EXPECT_FALSE(Languages::fromRawValue("it"));
    EXPECT_FALSE(Languages::fromRawValue("EN"));
    EXPECT_EQ(Languages::nativeName(Language::spanish), QString::fromUtf8("Español"));
    EXPECT_EQ(Languages::nativeName(Language::french), QString::fromUtf8("Français"));
}

// The texts are compared as UTF-8 bytes, so a lookalike character or a different Unicode
// normalization fails. Entries whose text is still English are pinned as they stand.
TEST(Localization, TextsAreByteExact)
{
    struct Case
    {
        TextId id;
        Language language;
        const char* expected;
    };
    const Case cases[] = {
        {TextId::separateAndExportText, Language::french, "S\xC3\xA9parer et exporter"},
        {TextId::separateAndExportText, Language::english, "Separate & Export"},
        {TextId::separatingText, Language::german, "Trenne\xE2\x80\xA6"},
        {TextId::noneText, Language::german, "Keine"},
        {TextId::noVaderLoadedText, Language::german, "Keine Stems geladen"},
        {TextId::checkingBackendsText, Language::spanish, "Checking backends\xE2\x80\xA6"},
        {TextId::buildingOtherText, Language::french, "Building Other track\xE2\x80\xA6"},
        {TextId::chooseFolderText, Language::german, "Ordner w\xC3\xA4hlen\xE2\x80\xA6"},
        {TextId::exportingMixText, Language::french, "Export en cours\xE2\x80\xA6"},
        {TextId::openFolderText, Language::german,
            "Ordner \xC3\xB6"
            "ffnen"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.id, c.language).toUtf8(), QByteArray(c.expected));
}

TEST(Localization, EllipsisIsOneCharacterEverywhere)
{
    // This reaches every id only while openFolderText is the last TextId and the values run from 0
    // without gaps.
    for (int id = 0; id <= static_cast<int>(TextId::openFolderText); ++id) {
        for (Language language : Languages::allCases()) {
            const QString t = text(static_cast<TextId>(id), language);
            EXPECT_FALSE(t.isEmpty());
            EXPECT_FALSE(t.contains("...")) << t.toStdString();
        }
    }
}
