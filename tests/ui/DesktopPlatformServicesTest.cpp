// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DesktopPlatformServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The save dialog as a user drives it: a file type chosen, a name typed, Save pressed.
TEST(DesktopPlatformServicesTest, TheSaveDialogAddsTheChosenTypesExtensionAndSaysWhichTypeItWas)
{
    // The temporary folder is the dialog's starting location, so the expected path is known, and
    // it is removed after the test.
    QTemporaryDir dir;
    DesktopPlatformServices services;
    // Both types list the same patterns, so only the returned filter index tells AAC from ALAC.
    const QStringList stemFile {QStringLiteral("Stem file, AAC (*.stem.m4a *.stem.mp4)"),
        QStringLiteral("Stem file, ALAC lossless (*.stem.m4a *.stem.mp4)")};
    struct Case
    {
        QStringList types;
        int chosen;
        QString typed;
        QString written;
    };
    // A bare name such as "Song" gets the chosen type's first pattern and becomes "Song.stem.m4a".
    // A name that already ends in a listed pattern, such as "Live.stem.mp4", is kept as typed. The
    // WAV case has only one type.
    const Case cases[] = {
        {stemFile, 0, QStringLiteral("Song"), QStringLiteral("Song.stem.m4a")},
        {stemFile, 1, QStringLiteral("Live.stem.mp4"), QStringLiteral("Live.stem.mp4")},
        {{QStringLiteral("WAV (*.wav)")}, 0, QStringLiteral("mix"), QStringLiteral("mix.wav")},
    };
    for (const Case& c : cases) {
        bool answered = false;
        // The zero-delay timer runs inside the event loop of the modal dialog that
        // saveFileChoosingFilter opens, and answers it as a user would.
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
        // answered stays false when the timer found no modal file dialog open.
        ASSERT_TRUE(answered) << "no file dialog was open";
        ASSERT_TRUE(answer) << c.typed.toStdString();
        EXPECT_EQ(answer->url.toLocalFile(), dir.filePath(c.written));
        // The returned filter is the index of the chosen entry in the list of types.
        EXPECT_EQ(answer->filter, c.chosen) << c.typed.toStdString();
    }
}

} // namespace

namespace {
// Answers the next modal file dialog with `answer`, once it is open.
void whenTheDialogOpens(const std::function<void(QFileDialog&)>& answer)
{
    // The timer polls every 10 ms, because the dialog may not yet be the active modal widget on
    // the first tick. The timer has no parent and deletes itself once it has answered.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Polling stops before the answer runs, so the same dialog is never answered twice.
            poll->stop();
            poll->deleteLater();
            answer(*dialog);
        }
    });
    poll->start(10);
}
} // namespace

TEST(DesktopPlatformServicesTest, SaveChoicesShowInTheDialogAndOnlyEnabledOnesComeBackTicked)
{
    QTemporaryDir dir;
    DesktopPlatformServices services;
    // The first choice is expected to show enabled and the second disabled, and both start
    // unticked.
    QList<SaveDialogOption> options {
        {QStringLiteral("Export with speed and pitch"), true, false},
        {QStringLiteral("Export loop only"), false, false},
    };
    QStringList shown;
    QList<bool> enabled;
    whenTheDialogOpens([&](QFileDialog& dialog) {
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
            shown.append(box->text());
            enabled.append(box->isEnabled());
            box->setChecked(true); // even the disabled one, which must not count
        }
        dialog.selectFile(dir.filePath(QStringLiteral("mix.wav")));
        // The accept slot is invoked by name, as the Save button would.
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    const auto url = services.saveFileWithOptions(QStringLiteral("Export Mix"), QStringLiteral("mix.wav"),
        {QStringLiteral("WAV (*.wav)")}, QUrl::fromLocalFile(dir.path()), options);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toLocalFile(), dir.filePath(QStringLiteral("mix.wav")));
    EXPECT_EQ(shown, (QStringList {"Export with speed and pitch", "Export loop only"}));
    EXPECT_EQ(enabled, (QList<bool> {true, false}));
    // Only an enabled choice that was ticked comes back ticked. The disabled one stays false
    // although its box was ticked.
    EXPECT_TRUE(options[0].checked);
    EXPECT_FALSE(options[1].checked);

    // Cancelled: nothing chosen, the choices as they were.
    options[0].checked = false;
    whenTheDialogOpens([](QFileDialog& dialog) {
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
            box->setChecked(true);
        dialog.reject();
    });
    EXPECT_FALSE(services.saveFileWithOptions(QStringLiteral("Export Mix"), QStringLiteral("mix.wav"),
        {QStringLiteral("WAV (*.wav)")}, QUrl::fromLocalFile(dir.path()), options));
    // On cancel the function returns nothing and the choices keep their old values, even though
    // every box was ticked.
    EXPECT_FALSE(options[0].checked);
}
