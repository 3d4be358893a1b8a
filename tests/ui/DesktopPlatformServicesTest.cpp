// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DesktopPlatformServices.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The save dialog as a user drives it: a file type chosen, a name typed, Save pressed.
TEST(DesktopPlatformServicesTest, TheSaveDialogAddsTheChosenTypesExtensionAndSaysWhichTypeItWas)
{
    QTemporaryDir dir;
    DesktopPlatformServices services;
    const QStringList stemFile {QStringLiteral("Stem file, AAC (*.stem.m4a *.stem.mp4)"),
        QStringLiteral("Stem file, ALAC lossless (*.stem.m4a *.stem.mp4)")};
    struct Case
    {
        QStringList types;
        int chosen;
        QString typed;
        QString written;
    };
    const Case cases[] = {
        {stemFile, 0, QStringLiteral("Song"), QStringLiteral("Song.stem.m4a")},
        {stemFile, 1, QStringLiteral("Live.stem.mp4"), QStringLiteral("Live.stem.mp4")},
        {{QStringLiteral("WAV (*.wav)")}, 0, QStringLiteral("mix"), QStringLiteral("mix.wav")},
    };
    for (const Case& c : cases) {
        bool answered = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->selectNameFilter(c.types[c.chosen]);
            dialog->selectFile(c.typed);
            answered = true;
            static_cast<QDialog*>(dialog)->accept(); // as the Save button does
        });
        const auto answer = services.saveFileChoosingFilter(
            QStringLiteral("Export"), QStringLiteral("proposed"), c.types, QUrl::fromLocalFile(dir.path()));
        ASSERT_TRUE(answered) << "no file dialog was open";
        ASSERT_TRUE(answer) << c.typed.toStdString();
        EXPECT_EQ(answer->url.toLocalFile(), dir.filePath(c.written));
        EXPECT_EQ(answer->filter, c.chosen) << c.typed.toStdString();
    }
}

} // namespace
