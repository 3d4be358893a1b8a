// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/ModelFailureText.h"

#include <gtest/gtest.h>

// A download failure is rewritten: the model file name is replaced by the model name passed in
// with its size, and the reason after the colon is kept. Advice follows that names the models
// folder, the CLI download command and the file to copy by hand.
TEST(ModelFailureText, AFailedDownloadSaysWhatIsNeededAndWhereModelsGo)
{
    const QString advised = ModelFailureText::advised(
        QStringLiteral("Could not download the model file 955717e8-8726e21a.th: Host dl.example not found"),
        QStringLiteral("/home/u/.local/share/VELA Divud/models"), QStringLiteral("htdemucs"));
    // The model by the name the user knows, its size, the next steps.
    EXPECT_TRUE(advised.startsWith(QStringLiteral(
        "Could not download the model htdemucs (about 80 MB): Host dl.example not found\n\n")));
    EXPECT_TRUE(advised.contains(QStringLiteral("internet connection once")));
    EXPECT_TRUE(advised.contains(QStringLiteral("/home/u/.local/share/VELA Divud/models")));
    EXPECT_TRUE(advised.contains(QStringLiteral("vela-divud-cli models download htdemucs")));
    EXPECT_TRUE(advised.contains(QStringLiteral("copy the model file 955717e8-8726e21a.th")));

    // One of the four files of the High quality model.
    EXPECT_TRUE(ModelFailureText::advised(
        QStringLiteral("Could not download the model file d12395a8-e57c48e6.th: timed out"),
        QStringLiteral("/m"), QStringLiteral("htdemucs_ft"))
                    .startsWith(QStringLiteral("Could not download the model htdemucs_ft (about 320 MB)")));
    // Other failures pass unchanged.
    EXPECT_EQ(ModelFailureText::advised(QStringLiteral("Out of memory"), QStringLiteral("/m")),
        QStringLiteral("Out of memory"));
}

TEST(ModelFailureText, DownloadingNamesTheModelAndItsSize)
{
    // A known model name gets its size. An unknown name such as "pair" gets the generic text
    // instead.
    EXPECT_EQ(ModelFailureText::downloading(QStringLiteral("htdemucs_6s")),
        QStringLiteral("Downloading htdemucs_6s (about 80 MB)"));
    EXPECT_EQ(ModelFailureText::downloading(QStringLiteral("pair")), QStringLiteral("Downloading model"));
}
