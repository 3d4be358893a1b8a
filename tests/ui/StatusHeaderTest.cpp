// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiHarness.h"

#include "ui/components/DarkTheme.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolButton.h"
#include "ui/components/VLProgressBar.h"
#include "ui/mixer/StatusHeaderView.h"
#include "ui/mixer/StatusIndicator.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The titles are indexed by the Language enum's value, so their order must follow that enum, as
// the test's static_cast shows.
struct TitleCase
{
    SeparationStage stage;
    const char* titles[4]; // english, spanish, french, german
};

} // namespace

TEST(StatusHeader, TitleFollowsStageAndLanguage)
{
    UiHarness h;
    StatusHeaderView header(&h.state);
    // Some stage titles are untranslated and read the same in all four languages; a loading stage
    // with a model name shows the name, with an empty name a generic text.
    const TitleCase cases[] = {
        {SeparationStage::idle(),
            {"Ready to separate", "Listo para separar", "Prêt à séparer", "Bereit zum Trennen"}},
        {SeparationStage::complete({}),
            {"Separation complete", "Separación completa", "Séparation terminée", "Trennung abgeschlossen"}},
        {SeparationStage::checkingBackend(),
            {"Checking backends…", "Checking backends…", "Checking backends…", "Checking backends…"}},
        {SeparationStage::loadingModel(QStringLiteral("htdemucs")),
            {"htdemucs", "htdemucs", "htdemucs", "htdemucs"}},
        {SeparationStage::loadingModel(QString()),
            {"Loading model", "Cargando modelo", "Chargement modèle", "Modell laden"}},
        {SeparationStage::processingAudio(0.999),
            {"Processing audio 99%", "Procesando audio 99%", "Traitement audio 99%",
                "Audio verarbeiten 99%"}},
        {SeparationStage::processingAudio(0.42),
            {"Processing audio 42%", "Procesando audio 42%", "Traitement audio 42%",
                "Audio verarbeiten 42%"}},
        {SeparationStage::savingFiles(),
            {"Saving files", "Guardando archivos", "Enregistrement", "Dateien speichern"}},
        {SeparationStage::buildingOther(),
            {"Building Other track…", "Building Other track…", "Building Other track…",
                "Building Other track…"}},
        {SeparationStage::failed(QStringLiteral("boom")),
            {"Separation failed", "Error en separación", "Échec séparation", "Trennung fehlgeschlagen"}},
        {SeparationStage::cancelled(), {"Cancelled", "Cancelado", "Annulé", "Abgebrochen"}},
    };
    for (const TitleCase& c : cases) {
        h.separator->setStage(c.stage);
        for (Language language : Languages::allCases()) {
            h.state.setLanguage(language);
            EXPECT_EQ(header.title(), QString::fromUtf8(c.titles[static_cast<int>(language)]))
                << static_cast<int>(c.stage.kind()) << " in " << Languages::rawValue(language).toStdString();
        }
    }
}

TEST(StatusHeader, IdleWithLoadedStemsReadsCompleteWithTheirCount)
{
    UiHarness h;
    StatusHeaderView header(&h.state);
    // Four stems loaded while idle make the header read as complete, and the subtitle gives the
    // count in the same words in every language.
    h.loadStems(
        {QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("other")});
    h.separator->setStage(SeparationStage::idle());
    for (Language language : Languages::allCases()) {
        h.state.setLanguage(language);
        EXPECT_EQ(header.subtitle(), QStringLiteral("4 stems loaded"));
    }
    h.state.setLanguage(Language::english);
    EXPECT_EQ(header.title(), QStringLiteral("Separation complete"));
    // The indicator stays tertiary while idle with stems, and turns teal only once the stage
    // itself is complete.
    EXPECT_EQ(header.indicator()->color(), Palette::textTertiary());
    h.separator->setStage(SeparationStage::complete({}));
    EXPECT_EQ(header.indicator()->color(), Palette::accentTeal());
}

TEST(StatusHeader, ShowsProgressOnlyWhileProcessing)
{
    UiHarness h;
    StatusHeaderView header(&h.state);
    header.resize(600, 60);
    header.show();

    EXPECT_TRUE(header.subtitle().isEmpty());
    EXPECT_EQ(header.indicator()->color(), Palette::textTertiary());
    EXPECT_FALSE(header.indicator()->isRinged());
    EXPECT_FALSE(header.progressBar()->isVisible());

    h.separator->setCurrentModel(QStringLiteral("htdemucs"));
    // The bar follows the separator's progress value, set apart from the stage's own fraction; at
    // 0.005 it is indeterminate, at 0.42 it shows 0.42.
    h.separator->setProgressValue(0.005);
    h.separator->setStage(SeparationStage::processingAudio(0.005));
    EXPECT_TRUE(header.progressBar()->isVisible());
    EXPECT_TRUE(header.progressBar()->isIndeterminate());
    EXPECT_EQ(header.modelName(), QStringLiteral("htdemucs"));
    EXPECT_EQ(header.indicator()->color(), Palette::accent());
    EXPECT_TRUE(header.indicator()->isRinged());

    h.separator->setProgressValue(0.42);
    EXPECT_FALSE(header.progressBar()->isIndeterminate());
    EXPECT_DOUBLE_EQ(header.progressBar()->progress(), 0.42);

    // An empty model name clears the one shown.
    h.separator->setCurrentModel(QString());
    EXPECT_TRUE(header.modelName().isEmpty());

    // Leaving processing hides the bar again; a cancelled run uses the secondary colour.
    h.separator->setStage(SeparationStage::cancelled());
    EXPECT_FALSE(header.progressBar()->isVisible());
    EXPECT_EQ(header.indicator()->color(), Palette::textSecondary());
}

TEST(StatusHeader, AFailureIsShownWholeUpToEightLines)
{
    UiHarness h;
    StatusHeaderView header(&h.state);
    header.resize(600, 80);
    header.show();
    // A failure says what to do next: it must not be cut after its first line.
    const QString text = QStringLiteral("line one\nline two\nline three\nline four\nline five");
    h.separator->setStage(SeparationStage::failed(text));

    EXPECT_EQ(header.title(), QStringLiteral("Separation failed"));
    EXPECT_EQ(header.subtitle(), text);
    EXPECT_EQ(header.subtitleLines(), text.split(QLatin1Char('\n')));
    // Ten lines are cut to eight, with an ellipsis added to the eighth.
    h.separator->setStage(SeparationStage::failed(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10")));
    const QStringList lines = header.subtitleLines();
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[7], QStringLiteral("8…"));
    EXPECT_EQ(header.indicator()->color(), Palette::red());
}

TEST(StatusHeader, LogButtonOpensTheLogAndIsQuieterWhileTheLogIsEmpty)
{
    UiHarness h;
    StatusHeaderView header(&h.state);
    header.show();
    // Quieter, but never faint: it stays a button one can find.
    EXPECT_EQ(header.logButton()->color(), Palette::textSecondary());
    EXPECT_DOUBLE_EQ(header.logButton()->symbolOpacity(), 1.0);

    // A click opens the log even while the button is quieter.
    QTest::mouseClick(header.logButton(), Qt::LeftButton);
    EXPECT_TRUE(h.state.showLog()) << "clickable when quiet";

    // An entry brings the primary colour, and clearing the log brings back the secondary one.
    h.separator->appendLog(QStringLiteral("hello"));
    EXPECT_EQ(header.logButton()->color(), Palette::textPrimary());
    h.separator->clearLog();
    EXPECT_EQ(header.logButton()->color(), Palette::textSecondary());
}
