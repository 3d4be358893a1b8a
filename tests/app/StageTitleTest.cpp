// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StageTitle.h"

#include <gtest/gtest.h>

// The title depends on the stage kind, and for idle also on hasTracks: idle with tracks reads as
// complete. Checking backends and building Other stay English in every language. A loadingModel
// text is shown as is, except an empty one or "Loading Demucs", which give the translated "Loading
// model". Progress is cut down, not rounded: 0.999 shows 99%.
TEST(StageTitle, TitlesByStageAndLanguage)
{
    struct Case
    {
        SeparationStage stage;
        bool hasTracks;
        Language language;
        const char* expected;
    };
    const QList<QUrl> urls {QUrl::fromLocalFile("/o/vocals.wav")};
    const Case cases[] = {
        {SeparationStage::idle(), false, Language::english, "Ready to separate"},
        {SeparationStage::idle(), false, Language::german, "Bereit zum Trennen"},
        {SeparationStage::idle(), true, Language::spanish, "Separación completa"},
        {SeparationStage::complete(urls), false, Language::french, "Séparation terminée"},
        {SeparationStage::checkingBackend(), false, Language::german, "Checking backends…"},
        {SeparationStage::loadingModel("htdemucs"), false, Language::french, "htdemucs"},
        {SeparationStage::loadingModel(""), false, Language::english, "Loading model"},
        {SeparationStage::loadingModel(""), false, Language::german, "Modell laden"},
        {SeparationStage::loadingModel("Loading Demucs"), false, Language::spanish, "Cargando modelo"},
        {SeparationStage::processingAudio(0.999), false, Language::english, "Processing audio 99%"},
        {SeparationStage::processingAudio(0.42), false, Language::spanish, "Procesando audio 42%"},
        {SeparationStage::processingAudio(0.0), false, Language::french, "Traitement audio 0%"},
        {SeparationStage::savingFiles(), false, Language::french, "Enregistrement"},
        {SeparationStage::buildingOther(), false, Language::spanish, "Building Other track…"},
        {SeparationStage::failed("boom"), true, Language::german, "Trennung fehlgeschlagen"},
        {SeparationStage::cancelled(), false, Language::spanish, "Cancelado"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StageTitle::title(c.stage, c.hasTracks, c.language).toUtf8().toStdString(), c.expected);
    }
}

// subtitle returns a failure's message unchanged, line breaks included. Idle with 4 stems reads "4
// stems loaded". Complete or cancelled with 0 stems give an empty string.
TEST(StageTitle, SubtitleShowsFailureTextOrStemCount)
{
    EXPECT_EQ(StageTitle::subtitle(SeparationStage::failed("line 1\nline 2"), 4), "line 1\nline 2");
    EXPECT_EQ(StageTitle::subtitle(SeparationStage::idle(), 4), "4 stems loaded");
    EXPECT_EQ(StageTitle::subtitle(SeparationStage::complete({}), 0), "");
    EXPECT_EQ(StageTitle::subtitle(SeparationStage::cancelled(), 0), "");
}
