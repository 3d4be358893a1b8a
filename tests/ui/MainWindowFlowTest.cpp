// SPDX-License-Identifier: GPL-3.0-or-later
// The whole application driven through its window, with a stand-in Python that separates into
// known tones: drop a song, pick a folder, separate, see the stems in the mixer, export the mix.
// It also runs in a real X window under Xvfb (see tests/CMakeLists.txt).
#include "UiHarness.h"

#include "audio/AudioEngine.h"

#include "ui/components/PrimaryButton.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/main/ActionBlockView.h"
#include "ui/main/ContentView.h"
#include "ui/main/LeftPanelView.h"
#include "ui/main/LinkButton.h"
#include "ui/main/OutputFolderView.h"
#include "ui/main/StemSelectorRow.h"
#include "ui/main/StemSelectorView.h"
#include "ui/mixer/BottomBarView.h"
#include "ui/mixer/RightPanelView.h"
#include "ui/mixer/StatusHeaderView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/VELA_VaderApp.h"

#include <QApplication>
#include <QMimeData>
#include <QWindow>

namespace {

const QString kFakePython = QStringLiteral(VELA_TEST_DATA "/app/fake-python");

TEST(MainWindowFlowTest, DropPickSeparateAndExportTheMix)
{
    qputenv("FAKE_SEPARATION_MODE", "ok");
    UiHarness files;
    QSettings settings(files.path(QStringLiteral("app.ini")), QSettings::IniFormat);
    CannedDialogs dialogs;
    VELA_VaderApp app(&settings, &dialogs);
    AppState* state = app.appState();
    state->setLanguage(Language::english);
    // The built-in engine is the default; this run uses the fake interpreter.
    state->setEngineKind(SeparationEngineKind::python);
    state->setCustomPythonPath(kFakePython);
    MainWindow* window = app.mainWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    LeftPanelView* panel = window->contentView()->leftPanel();
    RightPanelView* mixer = window->contentView()->rightPanel();

    // Drop a song on the mixer side of the window.
    QMimeData mime;
    mime.setUrls({files.writeWav("Song.wav", 44100, 2, 44100 * 2)});
    const QPoint at = mixer->mapTo(window, mixer->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &drop);
    ASSERT_TRUE(waitUntil([&] { return state->inputFile().has_value(); }));

    // Pick a folder and tick drums besides the vocals.
    QDir(files.dir.path()).mkpath(QStringLiteral("out"));
    dialogs.folderAnswer = QUrl::fromLocalFile(files.path(QStringLiteral("out")));
    QTest::mouseClick(panel->outputFolder()->chooseFolderLink(), Qt::LeftButton);
    StemSelectorRow* drums = panel->stemSelector()->row(QStringLiteral("drums"));
    QTest::mouseClick(drums, Qt::LeftButton, {}, drums->rect().center());

    PrimaryButton* separate = panel->actionBlock()->primaryButton();
    ASSERT_TRUE(separate->isEnabled());
    QTest::mouseClick(separate, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return mixer->rows().size() == 3; }, 60000))
        << state->separator()->logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(mixer->statusHeader()->title(), QStringLiteral("Separation complete"));
    EXPECT_EQ(separate->title(), QStringLiteral("Separate & Export"));
    const QString stemFolder = files.path(QStringLiteral("out/VELA Divud — Song"));
    for (const char* stem : {"vocals.wav", "drums.wav", "other.wav"})
        EXPECT_TRUE(QFileInfo::exists(stemFolder + QLatin1Char('/') + QLatin1String(stem))) << stem;

    // The rows appear as soon as the tracks are adopted; the mixer decodes them afterwards.
    ASSERT_TRUE(waitUntil([&] { return state->audioEngine()->isLoaded(); }, 30000));

    const QString mixFile = files.path(QStringLiteral("Song_VELA_mix.wav"));
    dialogs.saveAnswer = QUrl::fromLocalFile(mixFile);
    QTest::mouseClick(mixer->bottomBar()->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return mixer->bottomBar()->exportButton()->isEnabled() && QFileInfo::exists(mixFile); }, 30000))
        << state->separator()->stage().text().toStdString()
        << " / titles: " << dialogs.titles.join(QLatin1Char(',')).toStdString();
    SF_INFO info {};
    SNDFILE* sf = sf_open(QFile::encodeName(mixFile).constData(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    sf_close(sf);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(info.frames, 44100);
    EXPECT_NE(state->separator()->stage().kind(), SeparationStage::Kind::failed);
}

} // namespace
