// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiHarness.h"

#include "ui/settings/InstallButton.h"
#include "ui/settings/PathStatusLine.h"
#include "ui/settings/PythonPathCheck.h"
#include "ui/settings/SettingsView.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace {

// The English texts the status line shows for an empty, a runnable and a not-runnable path.
const QString kAutoDetect = QStringLiteral("Auto-detect: checks managed venv → conda → pyenv → system");
const QString kValid = QStringLiteral("Path looks valid");
const QString kInvalid = QStringLiteral("Path not found or not executable");

class SettingsViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Most of these are about the Python engine's sections, shown only with that engine.
        h.state.setEngineKind(SeparationEngineKind::python);
        view = std::make_unique<SettingsView>(&h.state, &h.dialogs);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // An executable file (or, with `executable` false, a plain one) in the scratch folder.
    QString makeFile(const QString& relativePath, bool executable = true)
    {
        const QString path = h.path(relativePath);
        // mkpath creates the parent folders, so nested relative paths such as "env/bin/python3"
        // work.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path;
    }

    // Select-all then Backspace empties the field by keystroke, then each character is typed, so
    // the view reacts as to a user; an empty text just leaves the field cleared.
    void type(const QString& text)
    {
        view->pathField()->setFocus();
        view->pathField()->selectAll();
        QTest::keyClick(view->pathField(), Qt::Key_Backspace);
        QTest::keyClicks(view->pathField(), text);
    }

    UiHarness h;
    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, ThePythonSectionsShowOnlyWithThePythonEngine)
{
    EXPECT_TRUE(view->pythonSections()->isVisible());
    EXPECT_TRUE(view->installButton()->isVisible());
    // Switching to the built-in engine hides the Python sections, the install button and the
    // device picker.
    h.state.setEngineKind(SeparationEngineKind::builtIn);
    EXPECT_FALSE(view->pythonSections()->isVisible());
    EXPECT_FALSE(view->installButton()->isVisible());
    EXPECT_FALSE(view->devicePicker()->isVisible());
    h.state.setLanguage(Language::german);
    // The hidden device picker still follows the language; item 1 is the CPU-only choice.
    EXPECT_EQ(view->devicePicker()->itemText(1), QStringLiteral("Nur CPU"));
}

TEST_F(SettingsViewTest, TheStatusLineJudgesEachKeystroke)
{
    // With an empty field the status line offers auto-detect.
    EXPECT_EQ(view->statusLine()->text(), kAutoDetect);

    const QString python = makeFile(QStringLiteral("bin/python3"));
    view->pathField()->setFocus();
    // Characters are typed one at a time so the status is checked after every keystroke, not only
    // at the end.
    for (qsizetype length = 1; length <= python.size(); ++length) {
        QTest::keyClick(view->pathField(), python.at(length - 1).toLatin1());
        // Every prefix names a folder or nothing; only the whole path is a runnable file.
        const QString expected = length == python.size() ? kValid : kInvalid;
        ASSERT_EQ(view->statusLine()->text(), expected) << python.left(length).toStdString();
    }
    // The finished path is kept in the state, stored under "vela.pythonPath" and passed to the
    // separator as its override.
    EXPECT_EQ(h.state.customPythonPath(), python);
    EXPECT_EQ(h.settings.value(QStringLiteral("vela.pythonPath")).toString(), python);
    EXPECT_EQ(h.separator->pythonOverridePath(), python);

    const struct
    {
        QString path;
        QString expected;
    } cases[] = {
        {makeFile(QStringLiteral("notes.txt"), false), kInvalid},
        {h.path(QStringLiteral("missing/python3")), kInvalid},
        {QString(), kAutoDetect},
    };
    for (const auto& c : cases) {
        type(c.path);
        EXPECT_EQ(view->statusLine()->text(), c.expected) << c.path.toStdString();
    }
}

TEST_F(SettingsViewTest, TheScanListsRunnableCandidatesInOrderOrSaysNoneWasFound)
{
    // Before any scan there is no result and its label is hidden.
    EXPECT_TRUE(view->detectStatus().isEmpty());
    EXPECT_FALSE(view->detectStatusLabel()->isVisible());

    // Candidates are set by hand so the scan looks only in the scratch folder; when none exist the
    // label says so and becomes visible.
    view->setScanCandidates({h.path("nowhere/python3"), h.path("neither/python3")});
    QTest::mouseClick(view->scanButton(), Qt::LeftButton);
    EXPECT_EQ(view->detectStatusLabel()->text(), QStringLiteral("No Python found in common paths."));
    EXPECT_TRUE(view->detectStatusLabel()->isVisible());

    const QString second = makeFile(QStringLiteral("b/python3"));
    const QString first = makeFile(QStringLiteral("a/python3"));
    // Only runnable files are listed, in the candidates' order: "b" was created first yet comes
    // second, and the plain file and the folder are dropped.
    view->setScanCandidates({first, makeFile(QStringLiteral("c/python3"), false), h.path("a"), second});
    QTest::mouseClick(view->scanButton(), Qt::LeftButton);
    EXPECT_EQ(view->detectStatus(), first + QLatin1Char('\n') + second);
    // The scan only informs.
    EXPECT_TRUE(h.state.customPythonPath().isEmpty());
}

TEST_F(SettingsViewTest, ClearEmptiesTheFieldAndTheScanResult)
{
    // A typed path and a scan result are both set up so the clear has something in each to empty.
    type(QStringLiteral("/no/such/python"));
    view->setScanCandidates({h.path("nowhere/python3")});
    QTest::mouseClick(view->scanButton(), Qt::LeftButton);

    QTest::mouseClick(view->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(view->pathField()->text().isEmpty());
    EXPECT_TRUE(view->detectStatus().isEmpty());
    EXPECT_FALSE(view->detectStatusLabel()->isVisible());
    EXPECT_EQ(view->statusLine()->text(), kAutoDetect);
    EXPECT_TRUE(h.state.customPythonPath().isEmpty());
    EXPECT_EQ(h.settings.value(QStringLiteral("vela.pythonPath")).toString(), QString());
    // After clearing, the separator's override holds no value at all, not an empty string.
    EXPECT_FALSE(h.separator->pythonOverridePath().has_value());
}

TEST_F(SettingsViewTest, BrowseTakesTheChosenFileAndCancellingKeepsThePath)
{
    const QString python = makeFile(QStringLiteral("env/bin/python3"));
    // The fake dialogs answer with this file and record the title and the starting folder they
    // were asked for.
    h.dialogs.executableAnswer = QUrl::fromLocalFile(python);
    QTest::mouseClick(view->browseButton(), Qt::LeftButton);
    EXPECT_EQ(h.dialogs.titles, QStringList {QStringLiteral("Select Python executable")});
    EXPECT_TRUE(QFileInfo(h.dialogs.executableStart).isDir());
    EXPECT_EQ(view->pathField()->text(), python);
    EXPECT_EQ(view->statusLine()->text(), kValid);

    // With no answer the dialog counts as cancelled and the earlier path is kept.
    h.dialogs.executableAnswer.reset();
    QTest::mouseClick(view->browseButton(), Qt::LeftButton);
    EXPECT_EQ(h.state.customPythonPath(), python);
}

TEST_F(SettingsViewTest, ThePickerListsNativeNamesAndSwitchesTheLanguage)
{
    QComboBox* picker = view->languagePicker();
    QStringList names;
    for (int i = 0; i < picker->count(); ++i)
        names.append(picker->itemText(i));
    // Each language is listed in its own spelling, in this order; the last item is German.
    EXPECT_EQ(names, QStringList({"English", "Español", "Français", "Deutsch"}));
    EXPECT_EQ(picker->currentText(), QStringLiteral("English"));

    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_End);
    EXPECT_EQ(h.state.language(), Language::german);
    // The choice is stored as its short code, "de".
    EXPECT_EQ(h.settings.value(QStringLiteral("vela.language")).toString(), QStringLiteral("de"));

    // A language change made elsewhere moves the picker along.
    h.state.setLanguage(Language::spanish);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Español"));
}

TEST_F(SettingsViewTest, TheDevicePickerChoosesWhereTheModelRuns)
{
    QComboBox* picker = view->devicePicker();
    // The picker starts on "auto"; its last item is "cuda", which reaches the separator and the
    // "vela.device" setting.
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("auto"));
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_End);
    EXPECT_EQ(h.state.separator()->device(), QStringLiteral("cuda"));
    EXPECT_EQ(h.settings.value(QStringLiteral("vela.device")).toString(), QStringLiteral("cuda"));

    h.state.setDevice(QStringLiteral("cpu"));
    // A device set through the state selects the matching item, shown as "CPU only".
    EXPECT_EQ(picker->currentText(), QStringLiteral("CPU only"));
}

TEST_F(SettingsViewTest, TheInstallButtonIsBusyWithTheNewestLogLineWhileTheInstallerRuns)
{
    InstallButton* button = view->installButton();
    EXPECT_EQ(button->text(), QStringLiteral("Install"));
    EXPECT_FALSE(view->installProgressLine()->isVisible());

    // What the view shows at each step of the installer (which fails quickly: no base Python).
    QStringList seen;
    // The checks run on every log line during the install and rely on the view having already
    // reacted to the same signal; lines logged once installing ends are not checked.
    QObject::connect(h.separator, &SeparationEngine::logAppended, view.get(), [&](const QString& entry) {
        if (h.separator->isInstallingBackend()) {
            EXPECT_EQ(view->installProgressLine()->text(), entry);
            EXPECT_TRUE(view->installProgressLine()->isVisible());
            EXPECT_EQ(button->text(), QStringLiteral("Installing…"));
            EXPECT_FALSE(button->isEnabled());
            seen.append(entry);
        }
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // The installer fails fast without a base Python, so waiting for it to stop, with a 20000
    // timeout, ends the test quickly.
    ASSERT_TRUE(waitUntil([&] { return !h.separator->isInstallingBackend(); }, 20000));
    EXPECT_FALSE(seen.isEmpty());
    EXPECT_EQ(button->text(), QStringLiteral("Install"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(view->installProgressLine()->isVisible());
}

TEST_F(SettingsViewTest, AnEmptyLogReadsWorking)
{
    // An entry is logged beforehand and cleared as the install starts, so the progress line meets
    // an empty log and falls back to "Working…".
    h.separator->appendLog(QStringLiteral("earlier"));
    QObject::connect(h.separator, &SeparationEngine::isInstallingBackendChanged, view.get(), [&] {
        if (h.separator->isInstallingBackend()) {
            h.separator->clearLog();
            EXPECT_EQ(view->installProgressLine()->text(), QStringLiteral("Working…"));
        }
    });
    QTest::mouseClick(view->installButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !h.separator->isInstallingBackend(); }, 20000));
}

TEST_F(SettingsViewTest, TheStemFormatPickerStoresTheFormatForTheNextRuns)
{
    QComboBox* picker = view->stemFormatPicker();
    QStringList names;
    for (int i = 0; i < picker->count(); ++i)
        names.append(picker->itemText(i));
    // Three formats in this order, the last being FLAC; WAV 16-bit is the default.
    EXPECT_EQ(names, QStringList({"WAV 16-bit", "WAV 24-bit", "FLAC"}));
    EXPECT_EQ(picker->currentText(), QStringLiteral("WAV 16-bit"));

    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_End);
    EXPECT_EQ(h.state.stemFormat(), StemFormat::flac);
    EXPECT_EQ(h.separator->stemFormat(), StemFormat::flac);
    // The choice is kept in the state, passed to the separator and stored as "flac".
    EXPECT_EQ(h.settings.value(QStringLiteral("vela.stemFormat")).toString(), QStringLiteral("flac"));

    // A new start restores it; an unknown stored value reads as the default.
    AppState restored(&h.settings, &h.dialogs, h.audio, h.separator);
    EXPECT_EQ(restored.stemFormat(), StemFormat::flac);
    h.settings.setValue(QStringLiteral("vela.stemFormat"), QStringLiteral("mp3"));
    EXPECT_EQ(AppState(&h.settings, &h.dialogs, h.audio, h.separator).stemFormat(), StemFormat::wav16);
    h.state.setStemFormat(StemFormat::wav24);
    EXPECT_EQ(picker->currentText(), QStringLiteral("WAV 24-bit"));
}

TEST_F(SettingsViewTest, TheFormIs440Wide)
{
    // The view's width equals its kWidth constant, and its size hint asks for 440 wide and more
    // than 200 high.
    EXPECT_EQ(view->width(), SettingsView::kWidth);
    EXPECT_EQ(view->sizeHint().width(), 440);
    EXPECT_GT(view->sizeHint().height(), 200);
}

TEST(PythonPathCheck, FoldersAreNotInterpreters)
{
    // "/" exists but is a folder, so it is invalid; only an empty path means auto-detect.
    EXPECT_EQ(PythonPathCheck::status(QStringLiteral("/")), PythonPathCheck::Status::invalid);
    EXPECT_EQ(PythonPathCheck::status(QString()), PythonPathCheck::Status::autoDetect);
    // Linux's places: the system's, the user's own, a virtual environment, conda; no other
    // platform's package manager.
    const QStringList candidates = PythonPathCheck::candidates(QStringLiteral("/home/ada"));
    EXPECT_EQ(candidates.constFirst(), QStringLiteral("/usr/bin/python3"));
    for (const char* expected :
        {"/home/ada/.local/bin/python3", "/home/ada/.venv/bin/python3", "/home/ada/miniconda3/bin/python3"})
        EXPECT_TRUE(candidates.contains(QString::fromLatin1(expected))) << expected;
    // No candidate points into a homebrew folder.
    for (const QString& candidate : candidates)
        EXPECT_FALSE(candidate.contains(QStringLiteral("homebrew"))) << candidate.toStdString();
}

} // namespace

TEST_F(SettingsViewTest, TheScanButtonShowsItsWholeTextInEveryLanguage)
{
    // Each language is checked in turn; settle lets the relayout after the switch finish before
    // widths are measured.
    for (Language language : Languages::allCases()) {
        h.state.setLanguage(language);
        settle();
        QPushButton* scan = view->scanButton();
        const int needed = scan->fontMetrics().horizontalAdvance(scan->text());
        EXPECT_GE(scan->width(), scan->sizeHint().width()) << Languages::rawValue(language).toStdString();
        // The button must fit its text's advance plus 24 pixels, beyond matching its own size
        // hint.
        EXPECT_GE(scan->width(), needed + 24) << Languages::rawValue(language).toStdString();
    }
}

TEST_F(SettingsViewTest, HintsNameLinuxPlaces)
{
    // The placeholder names the system Python, and Browse starts in that file's folder.
    EXPECT_EQ(view->pathField()->placeholderText(), QStringLiteral("/usr/bin/python3"));
    QTest::mouseClick(view->browseButton(), Qt::LeftButton);
    EXPECT_EQ(h.dialogs.executableStart, QStringLiteral("/usr/bin"));
}
