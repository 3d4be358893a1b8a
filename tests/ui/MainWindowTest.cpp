// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiHarness.h"

#include "ui/components/Palette.h"
#include "ui/components/PrimaryButton.h"
#include "ui/log/LogView.h"
#include "ui/log/LogWindowPresenter.h"
#include "ui/main/ActionBlockView.h"
#include "ui/main/ContentView.h"
#include "ui/main/LeftPanelView.h"
#include "ui/main/LinkButton.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/VELA_VaderApp.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <memory>

namespace {

// The whole application as the entry point builds it, with a scratch settings file and canned
// dialogs.
class MainWindowTest : public ::testing::Test
{
protected:
    // English is set before showing, because every expected label in these tests is English unless
    // a test switches language.
    void SetUp() override
    {
        app = std::make_unique<VELA_VaderApp>(&settings, &dialogs);
        app->appState()->setLanguage(Language::english);
        window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    }

    void TearDown() override
    {
        // The application is destroyed explicitly before the fixture's settings and dialogs go,
        // then settle() runs once it is gone.
        app.reset();
        settle();
    }

    MainWindow* window() const { return app->mainWindow(); }
    AppState* state() const { return app->appState(); }

    // Each top-level menu's title with its items' texts, separators left out.
    QMap<QString, QStringList> menus() const
    {
        QMap<QString, QStringList> result;
        for (QAction* menuAction : window()->menuBar()->actions()) {
            QStringList items;
            // Each top-level action is assumed to carry a menu; menu() is dereferenced without a
            // check.
            for (QAction* item : menuAction->menu()->actions()) {
                if (!item->isSeparator())
                    items.append(item->text());
            }
            result.insert(menuAction->text(), items);
        }
        return result;
    }

    // Declaration order matters: settings is built from dir's path, so dir must be declared first,
    // and app comes last because it holds pointers to both.
    QTemporaryDir dir;
    QSettings settings {dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    CannedDialogs dialogs;
    std::unique_ptr<VELA_VaderApp> app;
};

TEST_F(MainWindowTest, TheMenusOfferSettingsQuitAndShowLogButNoNewWindow)
{
    struct Case
    {
        Language language;
        QMap<QString, QStringList> menus;
    };
    const Case cases[] = {
        {Language::english,
            {{QStringLiteral("&File"),
                 {QStringLiteral("&Open…"), QStringLiteral("Settings…"), QStringLiteral("&Quit")}},
                {QStringLiteral("&Window"), {QStringLiteral("Show Log")}},
                {QStringLiteral("&Help"), {QStringLiteral("About VELA Divud")}}}},
        {Language::spanish,
            {{QStringLiteral("&Archivo"),
                 {QStringLiteral("&Abrir…"), QStringLiteral("Ajustes…"), QStringLiteral("&Salir")}},
                {QStringLiteral("&Ventana"), {QStringLiteral("Mostrar registro")}},
                {QStringLiteral("A&yuda"), {QStringLiteral("Acerca de VELA Divud")}}}},
        {Language::french,
            {{QStringLiteral("&Fichier"),
                 {QStringLiteral("&Ouvrir…"), QStringLiteral("Réglages…"), QStringLiteral("&Quitter")}},
                {QStringLiteral("Fe&nêtre"), {QStringLiteral("Afficher le journal")}},
                {QStringLiteral("Ai&de"), {QStringLiteral("À propos de VELA Divud")}}}},
        {Language::german,
            {{QStringLiteral("&Datei"),
                 {QStringLiteral("&Öffnen…"), QStringLiteral("Einstellungen…"), QStringLiteral("&Beenden")}},
                {QStringLiteral("&Fenster"), {QStringLiteral("Protokoll anzeigen")}},
                {QStringLiteral("&Hilfe"), {QStringLiteral("Über VELA Divud")}}}},
    };
    // Switching language must relabel the menu bar in place; each case compares titles and items,
    // mnemonics included.
    for (const Case& c : cases) {
        state()->setLanguage(c.language);
        EXPECT_EQ(menus(), c.menus) << Languages::rawValue(c.language).toStdString();
    }
    // Back to English so the shortcut checks below run in a known state.
    state()->setLanguage(Language::english);

    EXPECT_FALSE(window()->settingsAction()->shortcut().isEmpty());
    // Some platforms define no Preferences binding, so the exact list is compared only when one
    // exists; a non-empty shortcut is required either way.
    const QList<QKeySequence> preferences = QKeySequence::keyBindings(QKeySequence::Preferences);
    if (!preferences.isEmpty()) {
        EXPECT_EQ(window()->settingsAction()->shortcuts(), preferences);
    }
    EXPECT_EQ(window()->quitAction()->shortcuts(), QKeySequence::keyBindings(QKeySequence::Quit));
    EXPECT_EQ(window()->openAction()->shortcuts(), QKeySequence::keyBindings(QKeySequence::Open));
    // Show Log deliberately has no shortcut.
    EXPECT_TRUE(window()->showLogAction()->shortcut().isEmpty());
}

TEST_F(MainWindowTest, TheWindowOpensAtItsDefaultSizeAndItsContentCannotShrinkBelowItsMinimum)
{
    EXPECT_EQ(window()->size(), QSize(1140, 720));
    // Asking for 500 by 300 must be refused: the content stays at its 960 by 620 minimum and the
    // window grows by the menu bar's height.
    window()->resize(500, 300);
    settle();
    // The minimum is the content's; the menu bar comes on top of it.
    EXPECT_EQ(window()->contentView()->size(), QSize(960, 620));
    EXPECT_EQ(window()->height(), 620 + window()->menuBar()->height());
    // The left panel keeps a fixed 310-pixel width at the minimum size.
    EXPECT_EQ(window()->contentView()->leftPanel()->width(), 310);
}

TEST_F(MainWindowTest, TheLogWindowOpensBesideAndLeavesTheMainWindowUsable)
{
    UiHarness files;
    // A loaded file and a stage in progress make the Cancel link visible, so the test can prove
    // the main window still reacts while the log is open.
    state()->loadInputFile(files.writeWav("song.wav"));
    state()->separator()->setStage(SeparationStage::processingAudio(0.2));
    window()->showLogAction()->trigger();
    LogView* log = window()->contentView()->logPresenter()->logView();
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    EXPECT_FALSE(log->isModal());
    // No modal widget may exist at all, not just the log being non-modal.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(log->isWindow());
    EXPECT_EQ(log->windowTitle(), QStringLiteral("Separation Log"));
    // The title appears only in the window title bar, never repeated as a label inside the log.
    for (QLabel* label : log->findChildren<QLabel*>())
        EXPECT_NE(label->text(), QStringLiteral("Separation Log")) << "one title, the window's";

    // The run can still be cancelled, and the menu hides the log again.
    ActionBlockView* action = window()->contentView()->leftPanel()->actionBlock();
    ASSERT_TRUE(action->cancelLink()->isVisible());
    QTest::mouseClick(action->cancelLink(), Qt::LeftButton);
    EXPECT_EQ(state()->separator()->stage().kind(), SeparationStage::Kind::cancelled);
    // Triggering the checkable action a second time hides the log and clears showLog.
    window()->showLogAction()->trigger();
    EXPECT_FALSE(state()->showLog());
}

TEST_F(MainWindowTest, TheWindowIsDarkWhateverTheDesktopPalette)
{
    // The desktop palette is forced to white only for the grab and restored straight after, so the
    // other tests are unaffected.
    QApplication::setPalette(QPalette(Qt::white));
    const QImage shot = window()->contentView()->grab().toImage();
    QApplication::setPalette(QPalette());
    // Below the stem list, the panel's own background.
    EXPECT_EQ(shot.pixel(150, shot.height() - 3), Palette::background().rgb());
}

TEST_F(MainWindowTest, ShowLogTogglesTheLogWindowAndClosingItUnticksTheCommand)
{
    LogWindowPresenter* presenter = window()->contentView()->logPresenter();
    QAction* showLog = window()->showLogAction();
    // Each trigger flips showLog, and the action's checked state follows it.
    showLog->trigger();
    EXPECT_TRUE(state()->showLog());
    EXPECT_TRUE(showLog->isChecked());
    ASSERT_NE(presenter->logView(), nullptr);
    EXPECT_TRUE(presenter->logView()->isVisible());

    showLog->trigger();
    settle();
    EXPECT_FALSE(state()->showLog());
    EXPECT_FALSE(showLog->isChecked());
    EXPECT_EQ(presenter->logView(), nullptr);

    showLog->trigger();
    ASSERT_NE(presenter->logView(), nullptr);
    // Closing the window by reject(), as the window system's close does, must also untick the
    // command once events settle.
    presenter->logView()->reject();
    settle();
    EXPECT_FALSE(state()->showLog());
    EXPECT_FALSE(showLog->isChecked());
}

TEST_F(MainWindowTest, SettingsOpenBesideTheMainWindowAndALanguageChangeRelabelsItAtOnce)
{
    window()->settingsAction()->trigger();
    SettingsWindow* settingsWindow = app->settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow));
    // The settings window has a fixed width of 440.
    EXPECT_EQ(settingsWindow->width(), 440);
    // Centred over the main window (the window system may nudge either by a pixel or two).
    EXPECT_LE((settingsWindow->geometry().center() - window()->geometry().center()).manhattanLength(), 6);
    // Settings are non-modal and leave the main window enabled.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(window()->isEnabled());

    QComboBox* picker = settingsWindow->settingsView()->languagePicker();
    picker->setFocus();
    // End selects the picker's last entry, which the expectation takes to be German; the button
    // text changes without any apply step.
    QTest::keyClick(picker, Qt::Key_End);
    EXPECT_EQ(state()->language(), Language::german);
    EXPECT_EQ(window()->contentView()->leftPanel()->actionBlock()->primaryButton()->title(),
        QStringLiteral("Trennen & Exportieren"));

    // Escape only hides the window: the same object is shown again when the action fires next.
    QTest::keyClick(settingsWindow, Qt::Key_Escape);
    EXPECT_FALSE(settingsWindow->isVisible());
    window()->settingsAction()->trigger();
    EXPECT_TRUE(settingsWindow->isVisible());
}

TEST_F(MainWindowTest, AFileNamedOnTheCommandLineOpensAsIfDropped)
{
    UiHarness files;
    // The first URL is not a local file, and the test expects nothing to open, even though a local
    // file follows it in the same batch.
    app->openFiles({QUrl(QStringLiteral("https://example.org/a.wav")), files.writeWav("first.wav")});
    settle();
    EXPECT_FALSE(state()->inputFile().has_value());

    // With two local files only the first is opened.
    app->openFiles({files.writeWav("first.wav"), files.writeWav("second.wav")});
    ASSERT_TRUE(waitUntil([&] { return state()->inputFile().has_value(); }));
    EXPECT_EQ(state()->inputFile()->name, QStringLiteral("first"));
}

TEST_F(MainWindowTest, OpenAsksForAFileWithTheLocalizedTitleExceptWhileSeparating)
{
    // Opening is disabled while a separation is running, and enabled again once the stage is
    // cancelled.
    state()->separator()->setStage(SeparationStage::loadingModel(QStringLiteral("htdemucs")));
    EXPECT_FALSE(window()->openAction()->isEnabled());
    state()->separator()->setStage(SeparationStage::cancelled());
    ASSERT_TRUE(window()->openAction()->isEnabled());

    UiHarness files;
    dialogs.fileAnswer = files.writeWav("chosen.wav");
    state()->setLanguage(Language::french);
    window()->openAction()->trigger();
    // The file dialog receives the French title, an audio filter first and a stem filter second.
    EXPECT_EQ(dialogs.titles, QStringList {QStringLiteral("Ouvrir…")});
    EXPECT_TRUE(dialogs.filters.constFirst().startsWith(QStringLiteral("Fichiers audio (")));
    EXPECT_EQ(dialogs.filters.at(1), QStringLiteral("Fichiers stem (*.stem.m4a *.stem.mp4)"));
    // The chosen file is probed off the main thread, then adopted.
    ASSERT_TRUE(waitUntil([&] { return state()->inputFile().has_value(); }));
    EXPECT_EQ(state()->inputFile()->name, QStringLiteral("chosen"));
}

} // namespace
