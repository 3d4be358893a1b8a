// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiHarness.h"

#include "separation/ModelStore.h"
#include "ui/settings/ModelsSettingsSection.h"

#include <QComboBox>
#include <QLabel>

namespace {

TEST(ModelsSettingsSectionTest, ChoicesAreStoredAndReachBestRunsOnly)
{
    // The harness supplies the app state, the settings store and the separator that the section
    // and the checks below share.
    UiHarness h;
    ModelsSettingsSection section(&h.state);
    section.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
    // Five pickers are expected; index 1 is the drums one, as the stored map keyed by "drums"
    // below bears out.
    ASSERT_EQ(section.pickers().size(), 5);
    QComboBox* drums = section.pickers()[1];
    // The recipe's own choice first, then every model that makes both drums and bass, with its
    // size and licence, then the average of the first two.
    EXPECT_TRUE(drums->itemText(0).startsWith(QStringLiteral("Recipe default: ")))
        << drums->itemText(0).toStdString();
    // findData searches item data, the model identifier, not the visible text; it gives -1 when
    // nothing matches, so a result above zero means the entry exists and is not the recipe default
    // at index 0.
    const int six = drums->findData(QStringLiteral("htdemucs_6s"));
    ASSERT_GT(six, 0);
    EXPECT_TRUE(drums->itemText(six).contains(QStringLiteral("80 MB · MIT")))
        << drums->itemText(six).toStdString();
    const int average = drums->findData(QStringLiteral("htdemucs+htdemucs_6s"));
    ASSERT_GT(average, 0);

    // Quality is set to high first, so the checks can show that a choice is stored at once but
    // reaches the separator only under best quality.
    h.state.setQuality(SeparationQuality::high);
    drums->setFocus();
    drums->setCurrentIndex(average);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to stand in for a
    // user's pick, which is what the section reacts to.
    Q_EMIT drums->activated(average);
    // One pick on the drums picker stores the average for both drums and bass, since its models
    // make both stems.
    const QMap<QString, QString> chosen {{"drums", "htdemucs+htdemucs_6s"}, {"bass", "htdemucs+htdemucs_6s"}};
    EXPECT_EQ(h.state.modelChoices(), chosen);
    EXPECT_EQ(h.settings.value(QStringLiteral("vela.modelChoices"))
                  .toMap()
                  .value(QStringLiteral("bass"))
                  .toString(),
        QStringLiteral("htdemucs+htdemucs_6s"));
    EXPECT_TRUE(h.separator->modelChoices().isEmpty()) << "High stays as it is";
    h.state.setQuality(SeparationQuality::best);
    EXPECT_EQ(h.separator->modelChoices(), chosen);
    // The separator's recipe splits the "+" joined choice into the list of models averaged for the
    // stem.
    EXPECT_EQ(h.separator->recipeChoice().perStem.value(QStringLiteral("drums")).models,
        (QStringList {"htdemucs", "htdemucs_6s"}));

    // Back to the recipe's own model; a measured speed shows once known; texts follow the language.
    Q_EMIT drums->activated(0);
    // Index 0 is the recipe's own choice; picking it removes the entries instead of storing a
    // default.
    EXPECT_TRUE(h.state.modelChoices().isEmpty());
    // A recorded speed of 0.5 for the model appears below as "30 s" per minute of audio, that is
    // 0.5 × 60.
    ModelStore::forCurrentUser(h.separator->environment().modelsDirectory)
        .recordSpeed(QStringLiteral("htdemucs_6s"), 0.5);
    // After the language switch the German checks cover both the translated heading and the item
    // text carrying the newly recorded speed.
    h.state.setLanguage(Language::german);
    EXPECT_EQ(section.findChildren<QLabel*>().first()->text(), QStringLiteral("Modelle"));
    EXPECT_TRUE(drums->itemText(drums->findData(QStringLiteral("htdemucs_6s")))
                    .contains(QStringLiteral("30 s je Min. Audio hier")))
        << drums->itemText(six).toStdString();
}

} // namespace
