// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiHarness.h"

#include "UiTestSupport.h"
#include "audio/PracticeControls.h"
#include "audio/StemFileReader.h"
#include "model/StemCategory.h"
#include "separation/TrackFactory.h"
#include "ui/components/ClampedLabel.h"
#include "ui/components/IconToggleButton.h"
#include "ui/components/OverlayScrollBar.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolButton.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/components/VLSlider.h"
#include "ui/components/VLStepper.h"
#include "ui/main/ContentView.h"
#include "ui/main/LeftPanelView.h"
#include "ui/main/LinkButton.h"
#include "ui/mixer/BottomBarView.h"
#include "ui/mixer/EmptyVaderView.h"
#include "ui/mixer/PracticeBarView.h"
#include "ui/mixer/RightPanelView.h"
#include "ui/mixer/SeekBarView.h"
#include "ui/mixer/StatusHeaderView.h"
#include "ui/mixer/StemRowView.h"
#include "ui/mixer/TransportView.h"
#include "ui/shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// The mixer panel alone, sized like the main window's right-hand side and waiting to be exposed so
// clicks and key events reach it.
class MixerPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        panel = std::make_unique<RightPanelView>(&h.state);
        panel->resize(830, 720);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }

    float gain(const StemTrackPtr& track) const
    {
        // A track the engine does not know gives -1, which can never match a real gain in the
        // checks.
        return h.audio->effectiveVolume(track->id()).value_or(-1.0f);
    }

    UiHarness h;
    std::unique_ptr<RightPanelView> panel;
};

QByteArray contents(const QString& path)
{
    QFile f(path);
    // An unreadable file yields an empty array, so two missing files would compare equal.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(MixerPanel, WithoutStemsShowsTheEmptyStateAndDisablesTheControls)
{
    EXPECT_EQ(panel->statusHeader()->title(), QStringLiteral("Ready to separate"));
    EXPECT_TRUE(panel->statusHeader()->subtitle().isEmpty());
    EXPECT_FALSE(panel->isShowingStems());
    EXPECT_TRUE(panel->emptyView()->isVisible());
    EXPECT_EQ(panel->emptyView()->headline(), QStringLiteral("No stems loaded"));
    EXPECT_EQ(panel->emptyView()->hint(),
        QStringLiteral("Choose a song and press Separate & Export: its stems appear here."));
    // Transport and export controls stay disabled until stems are loaded.
    EXPECT_FALSE(panel->transport()->playButton()->isEnabled());
    EXPECT_FALSE(panel->transport()->stopButton()->isEnabled());
    EXPECT_FALSE(panel->transport()->seekBar()->isEnabled());
    EXPECT_FALSE(panel->bottomBar()->exportButton()->isEnabled());
    EXPECT_FALSE(panel->bottomBar()->openFolderButton()->isEnabled());

    // The space bar does nothing without stems.
    QTest::keyClick(panel.get(), Qt::Key_Space);
    EXPECT_FALSE(h.audio->isPlaying());
}

TEST_F(MixerPanel, SoloOnTheFirstRowDimsAndSilencesTheSecond)
{
    const StemTrackList tracks = h.loadStems({QStringLiteral("vocals"), QStringLiteral("drums")});
    ASSERT_EQ(panel->rows().size(), 2);
    EXPECT_TRUE(panel->isShowingStems());
    StemRowView* first = panel->rows()[0];
    StemRowView* second = panel->rows()[1];
    EXPECT_EQ(first->track(), tracks[0]);

    QTest::mouseClick(first->soloButton(), Qt::LeftButton);
    EXPECT_TRUE(tracks[0]->isSoloed());
    EXPECT_DOUBLE_EQ(first->targetOpacity(), 1.0);
    // Soloing one row dims every other row to the inaudible opacity and sets its engine gain to
    // zero.
    EXPECT_DOUBLE_EQ(second->targetOpacity(), StemRowView::kInaudibleOpacity);
    EXPECT_EQ(gain(tracks[0]), 1.0f);
    EXPECT_EQ(gain(tracks[1]), 0.0f);

    // Mute wins over solo: everything is silent and both rows are dim.
    QTest::mouseClick(first->muteButton(), Qt::LeftButton);
    EXPECT_TRUE(tracks[0]->isMuted());
    EXPECT_DOUBLE_EQ(first->targetOpacity(), StemRowView::kInaudibleOpacity);
    EXPECT_EQ(gain(tracks[0]), 0.0f);
    EXPECT_EQ(gain(tracks[1]), 0.0f);

    // Both toggled back: heard again, fully opaque.
    QTest::mouseClick(first->muteButton(), Qt::LeftButton);
    QTest::mouseClick(first->soloButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(second->targetOpacity(), 1.0);
    EXPECT_EQ(gain(tracks[1]), 1.0f);
}

TEST_F(MixerPanel, VolumeSliderWritesTheTrackAndTheEngine)
{
    const StemTrackList tracks = h.loadStems({QStringLiteral("vocals"), QStringLiteral("bass")});
    StemRowView* row = panel->rows()[1];
    VLSlider* slider = row->volumeSlider();
    // With a 100-pixel track starting at x 0, a click at x 25 maps to a volume of 0.25.
    ASSERT_EQ(slider->trackWidth(), 100);

    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(25, 10));
    EXPECT_DOUBLE_EQ(tracks[1]->volume(), 0.25);
    EXPECT_EQ(gain(tracks[1]), 0.25f);
    EXPECT_EQ(row->percentText(), QStringLiteral("25%"));

    struct Case
    {
        double volume;
        const char* shown;
    };
    // The cases pin how percentages are shown: 0.999 shows 99% rather than 100%, while 0.29, whose
    // product with 100 falls just under 29 in double arithmetic, still shows 29%.
    for (const Case& c : {Case {0.333, "33%"}, Case {0.75, "75%"}, Case {0.29, "29%"}, Case {0.999, "99%"},
             Case {1.0, "100%"}, Case {0.0, "0%"}}) {
        tracks[1]->setVolume(c.volume);
        EXPECT_EQ(row->percentText(), QString::fromLatin1(c.shown)) << c.volume;
        // setVolume on the track also moves the slider, so the binding works in both directions.
        EXPECT_DOUBLE_EQ(slider->value(), c.volume);
    }
}

TEST_F(MixerPanel, SeekBarSeeksOnlyWhenReleasedAndClampsToItsEnds)
{
    // Stems of 2.0 seconds, so the middle of the track is 1 second and shows as 0:01.
    h.loadStems({QStringLiteral("vocals")}, 2.0);
    SeekBarView* bar = panel->transport()->seekBar();
    ASSERT_TRUE(bar->isEnabled());
    const QRectF track = bar->trackRect();
    const int y = bar->height() / 2;
    const double total = h.audio->totalDuration();
    ASSERT_GT(total, 1.9);

    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(int(track.left() + track.width() / 2), y));
    EXPECT_TRUE(bar->isSeeking());
    EXPECT_NEAR(bar->seekValue(), 0.5, 0.01);
    EXPECT_EQ(panel->transport()->positionText(), QStringLiteral("0:01"));
    // While dragging, only the shown position follows the mouse; the engine is not seeked until
    // release.
    EXPECT_DOUBLE_EQ(h.audio->currentTime(), 0.0) << "the engine is left alone during the drag";

    // Points outside the track clamp to 0 and 1 instead of going negative or past the end.
    QTest::mouseMove(bar, QPoint(-40, y));
    EXPECT_DOUBLE_EQ(bar->seekValue(), 0.0);
    QTest::mouseMove(bar, QPoint(bar->width() + 40, y));
    EXPECT_DOUBLE_EQ(bar->seekValue(), 1.0);
    EXPECT_EQ(panel->transport()->positionText(), QStringLiteral("0:02"));
    EXPECT_DOUBLE_EQ(h.audio->currentTime(), 0.0);

    // Releasing beyond the right end seeks to the full duration, after which seekValue reads 0
    // because no drag is in progress.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() + 40, y));
    EXPECT_FALSE(bar->isSeeking());
    EXPECT_DOUBLE_EQ(bar->seekValue(), 0.0);
    EXPECT_DOUBLE_EQ(h.audio->currentTime(), total);

    // A click without movement seeks to the clicked point.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(int(track.left() + track.width() / 4), y));
    EXPECT_NEAR(h.audio->currentTime(), total / 4, 0.02);
    EXPECT_EQ(panel->transport()->positionText(), QStringLiteral("0:00"));
}

TEST_F(MixerPanel, PlayButtonAndSpaceBarToggleAndStopRewinds)
{
    h.loadStems({QStringLiteral("vocals")}, 2.0);
    TransportView* transport = panel->transport();
    EXPECT_EQ(transport->durationText(), QStringLiteral("0:02"));

    QTest::mouseClick(transport->playButton(), Qt::LeftButton);
    EXPECT_TRUE(h.audio->isPlaying());
    EXPECT_EQ(transport->playButton()->symbolName(), QStringLiteral("pause.fill"));

    // The panel must be the active window for the space bar to reach it.
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    QTest::keyClick(panel.get(), Qt::Key_Space);
    EXPECT_FALSE(h.audio->isPlaying());
    EXPECT_EQ(transport->playButton()->symbolName(), QStringLiteral("play.fill"));
    // Space with Control held is ignored, so playback stays paused.
    QTest::keyClick(panel.get(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(h.audio->isPlaying()) << "only the bare space bar";
    QTest::keyClick(panel.get(), Qt::Key_Space);
    EXPECT_TRUE(h.audio->isPlaying());

    // Stop rewinds to zero from any position as well as stopping.
    h.audio->seek(1.0);
    QTest::mouseClick(transport->stopButton(), Qt::LeftButton);
    EXPECT_FALSE(h.audio->isPlaying());
    EXPECT_DOUBLE_EQ(h.audio->currentTime(), 0.0);
    EXPECT_EQ(transport->positionText(), QStringLiteral("0:00"));
}

TEST_F(MixerPanel, RowExportCopiesTheStemOverTheChosenFileOrReportsWhyNot)
{
    const StemTrackList tracks = h.loadStems({QStringLiteral("vocals")});
    SymbolButton* exportButton = panel->rows()[0]->exportButton();
    EXPECT_EQ(exportButton->toolTip(), QStringLiteral("Export Vocals"));

    // The dialog agreed to replace an existing file: it now holds the stem, unchanged.
    const QString destination = h.path(QStringLiteral("chosen.wav"));
    {
        QFile existing(destination);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("old contents");
    }
    h.dialogs.saveAnswer = QUrl::fromLocalFile(destination);
    QTest::mouseClick(exportButton, Qt::LeftButton);
    EXPECT_EQ(h.dialogs.saveCalls, 1);
    // The song and the stem as the mixer names them (no song chosen: "mix").
    EXPECT_EQ(h.dialogs.proposedName, QStringLiteral("mix \u2014 Vocals.wav"));
    EXPECT_EQ(contents(destination), contents(tracks[0]->fileURL().toLocalFile()));

    // A copy that cannot be made ends in the failed stage, naming the file and the reason.
    h.dialogs.saveAnswer = QUrl::fromLocalFile(h.path(QStringLiteral("missing/folder/out.wav")));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    EXPECT_EQ(h.separator->stage().kind(), SeparationStage::Kind::failed);
    EXPECT_TRUE(h.separator->stage().text().contains(QStringLiteral("out.wav")))
        << h.separator->stage().text().toStdString();
    EXPECT_EQ(panel->statusHeader()->title(), QStringLiteral("Separation failed"));

    // Cancelling the dialog changes nothing.
    h.dialogs.saveAnswer.reset();
    h.separator->setStage(SeparationStage::idle());
    QTest::mouseClick(exportButton, Qt::LeftButton);
    EXPECT_EQ(h.separator->stage().kind(), SeparationStage::Kind::idle);
}

TEST_F(MixerPanel, ExportMixIsBusyWhileTheDialogIsOpenAndOpenFolderNeedsAFolder)
{
    h.loadStems({QStringLiteral("vocals"), QStringLiteral("other")});
    BottomBarView* bar = panel->bottomBar();
    ASSERT_TRUE(bar->exportButton()->isEnabled());

    bool busyDuringDialog = false;
    QString labelDuringDialog;
    // Runs inside the save dialog: the bar must already count as exporting with its button
    // disabled, and a second exportMix call must not open another dialog, as saveCalls of 1 shows.
    h.dialogs.whileSaveDialogOpen = [&] {
        busyDuringDialog = bar->isExporting() && !bar->exportButton()->isEnabled();
        labelDuringDialog = bar->exportButton()->text();
        // A second click meanwhile starts nothing.
        bar->exportMix();
    };
    QTest::mouseClick(bar->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(busyDuringDialog);
    // Nothing is written while the user is still choosing.
    EXPECT_EQ(labelDuringDialog, QStringLiteral("Export Mix"));
    EXPECT_EQ(h.dialogs.saveCalls, 1);
    // Cancelling the dialog ends the export, with the button re-enabled and relabelled.
    EXPECT_FALSE(bar->isExporting()) << "cancelled dialog ends the export";
    EXPECT_EQ(bar->exportButton()->text(), QStringLiteral("Export Mix"));

    // A real export: the file is written and the bar is idle again afterwards.
    h.dialogs.whileSaveDialogOpen = nullptr;
    const QString mix = h.path(QStringLiteral("mix.wav"));
    h.dialogs.saveAnswer = QUrl::fromLocalFile(mix);
    QTest::mouseClick(bar->exportButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isExporting(), 10000);
    EXPECT_TRUE(QFile::exists(mix));
    EXPECT_TRUE(bar->exportButton()->isEnabled());

    // Open Folder needs an output folder set in the state and hands that URL to the dialogs'
    // reveal call.
    EXPECT_FALSE(bar->openFolderButton()->isEnabled());
    const QUrl folder = QUrl::fromLocalFile(h.path(QStringLiteral("out")));
    h.state.setOutputFolder(folder);
    ASSERT_TRUE(bar->openFolderButton()->isEnabled());
    QTest::mouseClick(bar->openFolderButton(), Qt::LeftButton);
    EXPECT_EQ(h.dialogs.revealed, QList<QUrl> {folder});
}

TEST_F(MixerPanel, ExportStemFileWritesAFileThatOpensAsFourStems)
{
    h.loadStems({QStringLiteral("vocals"), QStringLiteral("kick"), QStringLiteral("piano")});
    BottomBarView* bar = panel->bottomBar();
    ASSERT_TRUE(bar->exportStemFileButton()->isEnabled());
    EXPECT_EQ(bar->exportStemFileButton()->text(), QStringLiteral("Export Stem File…"));

    bool bothBusy = false;
    bool saysBusyInDialog = true;
    // The dialog callback checks that both export buttons are disabled while it is open, yet
    // nothing busy is shown yet: no progress label and no Cancel.
    h.dialogs.whileSaveDialogOpen = [&] {
        bothBusy = !bar->exportButton()->isEnabled() && !bar->exportStemFileButton()->isEnabled();
        // Nothing is being written yet: no busy label, no percentage, no Cancel.
        saysBusyInDialog = bar->exportStemFileButton()->text() != QStringLiteral("Export Stem File…")
            || bar->cancelButton()->isVisible();
    };
    // While the file is written the button counts up and Cancel is offered.
    QStringList busyLabels;
    bool cancelShown = false;
    // Progress is sampled on every change while exporting, recording the label and whether Cancel
    // was visible at any point.
    QObject::connect(&h.state, &AppState::exportProgressChanged, bar, [&] {
        if (h.state.isExporting()) {
            busyLabels.append(bar->exportStemFileButton()->text());
            cancelShown = cancelShown || bar->cancelButton()->isVisibleTo(bar);
        }
    });
    // The dialog's file type chooses the codec, AAC first.
    struct Case
    {
        int filter;
        const char* name;
        const char* codec;
    };
    // The chosen filter index picks the codec, 0 for AAC and 1 for ALAC; the proposed name stays
    // mix.stem.m4a for both.
    const Case cases[] = {{0, "Song.stem.m4a", "aac"}, {1, "Lossless.stem.mp4", "alac"}};
    QString file;
    for (const Case& c : cases) {
        file = h.path(QLatin1String(c.name));
        h.dialogs.saveAnswer = QUrl::fromLocalFile(file);
        h.dialogs.saveFilterAnswer = c.filter;
        // Reset per case so each export must prove on its own that the buttons were busy.
        bothBusy = false;
        QTest::mouseClick(bar->exportStemFileButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isExporting(), 20000);
        EXPECT_TRUE(bothBusy) << c.codec;
        EXPECT_EQ(h.dialogs.titles.last(), QStringLiteral("Export Stem File…"));
        EXPECT_EQ(h.dialogs.proposedName, QStringLiteral("mix.stem.m4a"));
        EXPECT_EQ(h.dialogs.filters,
            (QStringList {"Stem file, AAC (*.stem.m4a *.stem.mp4)",
                "Stem file, ALAC lossless (*.stem.m4a *.stem.mp4)"}));
        ASSERT_TRUE(QFile::exists(file)) << h.separator->stage().text().toStdString();
        // The written file is parsed back to confirm that it really uses the codec chosen.
        const auto facts = StemFileReader::inspect(QUrl::fromLocalFile(file));
        ASSERT_TRUE(facts) << c.codec;
        EXPECT_EQ(facts->codec, QLatin1String(c.codec));
        EXPECT_EQ(panel->statusHeader()->subtitle(), QStringLiteral("Stem file exported: ") + c.name);
        EXPECT_FALSE(saysBusyInDialog) << c.codec;
        ASSERT_FALSE(busyLabels.isEmpty()) << c.codec;
        EXPECT_TRUE(busyLabels.constLast().startsWith(QStringLiteral("Exporting stem file… ")));
        EXPECT_TRUE(busyLabels.constLast().endsWith(QLatin1Char('%')));
        EXPECT_TRUE(cancelShown) << c.codec;
        EXPECT_FALSE(bar->cancelButton()->isVisibleTo(bar));
        // Cleared so the next case cannot pass on the previous case's labels.
        busyLabels.clear();
        cancelShown = false;
    }

    // Opening it (as a drop does) puts its four stems into the mixer.
    h.state.loadInputFile(QUrl::fromLocalFile(file));
    QTRY_COMPARE_WITH_TIMEOUT(h.state.loadedTracks().size(), 4, 20000);
    QStringList ids;
    for (const StemTrackPtr& track : h.state.loadedTracks())
        ids.append(track->category().id);
    EXPECT_EQ(ids, (QStringList {"vocals", "drums", "bass", "other"}));
    QTRY_VERIFY_WITH_TIMEOUT(h.audio->isLoaded(), 20000);
    EXPECT_EQ(panel->rows().size(), 4);
}

TEST_F(MixerPanel, CancelStopsAStemFileExportWithoutAFileOrAFailure)
{
    h.loadStems({QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass")});
    BottomBarView* bar = panel->bottomBar();
    const QString file = h.path(QStringLiteral("Stopped.stem.m4a"));
    h.dialogs.saveAnswer = QUrl::fromLocalFile(file);
    h.dialogs.saveFilterAnswer = 0;
    // A completed stage is set first so the test can show that a cancel leaves it complete rather
    // than turning it into failed.
    h.separator->setStage(SeparationStage::complete({}));
    // Cancel as soon as it is offered.
    QObject::connect(&h.state, &AppState::exportProgressChanged, bar, [&] {
        if (bar->cancelButton()->isVisibleTo(bar))
            QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
    });
    QTest::mouseClick(bar->exportStemFileButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isExporting(), 20000);
    // A cancelled export leaves no partial file and no export notice, and the button is usable
    // again.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(h.separator->stage().kind(), SeparationStage::Kind::complete);
    EXPECT_TRUE(h.state.exportNotice().isEmpty());
    EXPECT_TRUE(bar->exportStemFileButton()->isEnabled());
}
TEST_F(MixerPanel, RelabelsInGerman)
{
    // Language switches relabel the panel in place, accessible names and tool tips included.
    h.state.setLanguage(Language::german);
    EXPECT_EQ(panel->statusHeader()->title(), QStringLiteral("Bereit zum Trennen"));
    EXPECT_EQ(panel->emptyView()->headline(), QStringLiteral("Keine Stems geladen"));
    EXPECT_EQ(panel->bottomBar()->exportButton()->text(), QStringLiteral("Mix exportieren"));
    EXPECT_EQ(panel->bottomBar()->openFolderButton()->text(), QStringLiteral("Ordner öffnen"));
    PracticeBarView* practice = panel->transport()->practiceBar();
    EXPECT_EQ(practice->speedControl()->caption(), QStringLiteral("Tempo"));
    EXPECT_EQ(practice->transposeControl()->caption(), QStringLiteral("Tonhöhe"));
    EXPECT_EQ(practice->transposeControl()->accessibleName(), QStringLiteral("Tonhöhe"));
    EXPECT_EQ(practice->loopButton()->accessibleName(), QStringLiteral("Schleife"));
    EXPECT_TRUE(practice->loopButton()->toolTip().startsWith(QStringLiteral("Schleife (L)")));

    h.state.setLanguage(Language::french);
    EXPECT_EQ(practice->speedControl()->caption(), QStringLiteral("Vitesse"));
    // The loop button's French text is in capitals.
    EXPECT_EQ(practice->loopButton()->text(), QStringLiteral("BOUCLE"));
}

TEST_F(MixerPanel, RowsFollowTheLoadedTracks)
{
    h.loadStems({QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass")});
    ASSERT_EQ(panel->rows().size(), 3);
    // The header subtitle counts the loaded stems.
    EXPECT_EQ(panel->statusHeader()->subtitle(), QStringLiteral("3 stems loaded"));

    // A new input file empties the mixer.
    h.state.loadInputFile(QUrl::fromLocalFile(h.path(QStringLiteral("vocals.wav"))));
    EXPECT_TRUE(panel->rows().isEmpty());
    EXPECT_FALSE(panel->isShowingStems());
    EXPECT_FALSE(panel->transport()->playButton()->isEnabled());
}

namespace {

// The ids of every category StemCategory offers, in its order; the test below expects 13 of them.
QStringList everyKind()
{
    QStringList ids;
    for (const StemCategory& category : StemCategory::available())
        ids.append(category.id);
    return ids;
}

} // namespace

TEST_F(MixerPanel, ThirteenStemsScrollToTheLastRowBehindAThinBarShownOnlyWhenNeeded)
{
    OverlayScrollBar* bar = panel->scrollBar();
    QScrollArea* list = panel->stemList();
    h.loadStems(
        {QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("other")});
    // Four rows fit the 720-pixel panel, so the overlay bar stays hidden.
    settle();
    EXPECT_FALSE(bar->isVisible()) << "four rows fit";

    h.loadStems(everyKind());
    settle();
    ASSERT_EQ(panel->rows().size(), 13);
    ASSERT_TRUE(bar->isVisible());
    // The bar is at most 12 pixels wide and sits on the viewport's right edge, drawn over the rows
    // rather than beside them.
    EXPECT_LE(bar->width(), 12);
    EXPECT_EQ(bar->geometry().right(), list->viewport()->geometry().right()) << "drawn over the rows";
    StemRowView* last = panel->rows().constLast();
    // Before scrolling, the 13th row is not wholly visible.
    EXPECT_FALSE(UiTest::whollyShown(list, last));

    // The wheel scrolls the list; dragging the handle to the bottom shows the last row whole.
    const QPoint middle = list->viewport()->rect().center();
    // A -120 vertical delta is one wheel notch towards the bottom.
    QWheelEvent wheel(middle, list->viewport()->mapToGlobal(middle), {}, QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    const QRectF handle = bar->handleRect();
    // Dragging the handle 50 pixels past the bar's bottom must clamp to the list's maximum scroll.
    QTest::mousePress(bar, Qt::LeftButton, {}, handle.center().toPoint());
    QTest::mouseMove(bar, QPoint(handle.center().x(), bar->height() + 50));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(handle.center().x(), bar->height() + 50));
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    EXPECT_TRUE(UiTest::whollyShown(list, last));
    // At the maximum, the handle's bottom sits about 2 pixels above the bar's bottom.
    EXPECT_NEAR(bar->handleRect().bottom(), bar->height() - 2, 1.0);

    // The keyboard focus brings its row into view.
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    // Tab focus on the first row's solo button must scroll the list back so that row is wholly
    // visible.
    panel->rows().constFirst()->soloButton()->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(UiTest::whollyShown(list, panel->rows().constFirst()));
}

TEST_F(MixerPanel, TheEmptyAreaSaysHowStemsArriveAndNeverRepeatsTheHeader)
{
    const QString how = QStringLiteral("Choose a song and press Separate & Export: its stems appear here.");
    struct Case
    {
        SeparationStage stage;
        bool hint;
    };
    // Only the idle stage shows the how-to hint; during a run, after a failure and after a cancel
    // the hint is empty, so it never repeats the header.
    const Case cases[] = {
        {SeparationStage::idle(), true},
        {SeparationStage::checkingBackend(), false},
        {SeparationStage::processingAudio(0.3), false},
        {SeparationStage::failed(QStringLiteral("No Python found")), false},
        {SeparationStage::cancelled(), false},
    };
    for (const Case& c : cases) {
        h.separator->setStage(c.stage);
        const bool processing = h.state.isProcessing();
        EXPECT_EQ(panel->emptyView()->hint(), c.hint ? how : QString());
        EXPECT_NE(panel->emptyView()->hint(), panel->statusHeader()->title());
        // The headline is empty exactly while the state is processing.
        EXPECT_EQ(panel->emptyView()->headline().isEmpty(), processing);
    }
    h.separator->setStage(SeparationStage::idle());
    h.state.setLanguage(Language::spanish);
    EXPECT_EQ(panel->emptyView()->hint(),
        QStringLiteral("Elige una canción y pulsa Separar y exportar: sus pistas aparecerán aquí."));
}

TEST(MixerPanelWithoutDevice, StemsStayListedAndExportableButPlayIsDisabled)
{
    // An output without a device: stems still load, but playback stays unavailable.
    UiHarness h(std::make_unique<NoDeviceOutput>());
    RightPanelView panel(&h.state);
    panel.resize(830, 720);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    h.separator->setStage(SeparationStage::complete({}));
    h.loadStems({QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("other")});
    // A missing device leaves the completed stage as it is and shows its own header title, with a
    // log entry naming it.
    EXPECT_EQ(h.separator->stage().kind(), SeparationStage::Kind::complete) << "not a failed separation";
    EXPECT_EQ(
        panel.statusHeader()->title(), QStringLiteral("Stems ready — playback unavailable: no audio device"));
    EXPECT_EQ(panel.statusHeader()->subtitle(), QStringLiteral("3 stems loaded"));
    EXPECT_EQ(panel.rows().size(), 3);
    EXPECT_TRUE(h.separator->logMessages().constLast().contains(QStringLiteral("no audio device")));

    TransportView* transport = panel.transport();
    EXPECT_FALSE(transport->playButton()->isEnabled());
    EXPECT_FALSE(transport->stopButton()->isEnabled());
    // Neither the space bar nor a direct togglePlayback call can start playback, and the button
    // keeps its play symbol.
    QTest::keyClick(&panel, Qt::Key_Space);
    transport->togglePlayback();
    EXPECT_FALSE(h.audio->isPlaying());
    EXPECT_EQ(transport->playButton()->symbolName(), QStringLiteral("play.fill"));
    // A panel built after the device was found missing must also start with play disabled.
    EXPECT_FALSE(RightPanelView(&h.state).transport()->playButton()->isEnabled())
        << "a panel built later too";

    // Export Mix and the row export still work.
    ASSERT_TRUE(panel.bottomBar()->exportButton()->isEnabled());
    const QString mix = h.path(QStringLiteral("mix.wav"));
    h.dialogs.saveAnswer = QUrl::fromLocalFile(mix);
    QTest::mouseClick(panel.bottomBar()->exportButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!panel.bottomBar()->isExporting(), 10000);
    EXPECT_TRUE(QFile::exists(mix));
    const QString stem = h.path(QStringLiteral("drums copy.wav"));
    h.dialogs.saveAnswer = QUrl::fromLocalFile(stem);
    QTest::mouseClick(panel.rows()[1]->exportButton(), Qt::LeftButton);
    // Row export is a plain copy, so the file exists straight after the click without waiting.
    EXPECT_TRUE(QFile::exists(stem));
    EXPECT_NE(h.separator->stage().kind(), SeparationStage::Kind::failed);

    // A new input file starts over: nothing loaded, nothing unavailable.
    h.state.loadInputFile(h.writeWav("song.wav"));
    EXPECT_TRUE(h.state.isPlaybackAvailable());
    EXPECT_EQ(panel.statusHeader()->title(), QStringLiteral("Ready to separate"));
}

TEST_F(MixerPanel, ExportDialogsStartInTheRunsFolderAndAFinishedExportSaysSo)
{
    // Stems adopted from a folder under the output folder, named like a separation run; the first
    // save dialog should open in that folder.
    const QString run = h.path(QStringLiteral("VELA Divud — song"));
    ASSERT_TRUE(QDir().mkpath(run));
    StemTrackList tracks;
    for (const char* id : {"vocals", "other"}) {
        const QString name = QStringLiteral("VELA Divud — song/%1.wav").arg(QLatin1String(id));
        tracks.append(StemTrackPtr::create(
            StemCategory::category(QLatin1String(id)).value(), h.writeStem(name), QString::fromLatin1(id)));
    }
    h.state.setOutputFolder(QUrl::fromLocalFile(h.dir.path()));
    QCoro::waitFor(h.state.adoptTracks(tracks));

    const QString exports = h.path(QStringLiteral("exports"));
    ASSERT_TRUE(QDir().mkpath(exports));
    h.dialogs.saveAnswer = QUrl::fromLocalFile(exports + QStringLiteral("/Song_VELA_mix.wav"));
    QTest::mouseClick(panel->bottomBar()->exportButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->bottomBar()->isExporting(), 10000);
    EXPECT_EQ(h.dialogs.saveStart, QUrl::fromLocalFile(run));
    EXPECT_EQ(panel->statusHeader()->subtitle(), QStringLiteral("Mix exported: Song_VELA_mix.wav"));
    ASSERT_TRUE(panel->statusHeader()->revealExportButton()->isVisible());
    QTest::mouseClick(panel->statusHeader()->revealExportButton(), Qt::LeftButton);
    EXPECT_EQ(h.dialogs.revealed, QList<QUrl> {QUrl::fromLocalFile(exports)});

    h.dialogs.saveAnswer = QUrl::fromLocalFile(exports + QStringLiteral("/vocals.wav"));
    // Cleared so the next check proves the row export sets its own start folder.
    h.dialogs.saveStart.clear();
    QTest::mouseClick(panel->rows()[0]->exportButton(), Qt::LeftButton);
    // After an export, the next one starts where that one went.
    EXPECT_EQ(h.dialogs.saveStart, QUrl::fromLocalFile(exports));
    EXPECT_EQ(panel->statusHeader()->subtitle(), QStringLiteral("Stem exported: vocals.wav"));

    // The notice is news only until the stage moves on.
    h.separator->setStage(SeparationStage::complete({}));
    EXPECT_EQ(panel->statusHeader()->subtitle(), QStringLiteral("2 stems loaded"));
    EXPECT_FALSE(panel->statusHeader()->revealExportButton()->isVisible());

    // Without the run's folder the chosen output folder, without that the home folder.
    ASSERT_TRUE(QDir(run).removeRecursively());
    EXPECT_EQ(h.state.exportStartFolder(), QUrl::fromLocalFile(h.dir.path()));
    h.state.setOutputFolder(std::nullopt);
    EXPECT_EQ(h.state.exportStartFolder(), QUrl::fromLocalFile(QDir::homePath()));
}

TEST_F(MixerPanel, TheRowExportAndLogButtonsAreEasyToFindAndHit)
{
    h.loadStems({QStringLiteral("vocals")});
    const QColor background = Palette::background();
    // Both small symbol buttons must be at least 24 by 24, carry a tool tip and give hover
    // feedback.
    for (SymbolButton* button : {panel->rows()[0]->exportButton(), panel->statusHeader()->logButton()}) {
        EXPECT_GE(button->width(), 24);
        EXPECT_GE(button->height(), 24);
        EXPECT_FALSE(button->toolTip().isEmpty());
        EXPECT_TRUE(button->hasHoverFeedback());

        // The symbol as drawn on the panel stands out from it.
        button->clearFocus();
        // Rendering over the panel colour measures the symbol as it appears in place; the
        // brightest pixel must reach a 4.5:1 ratio.
        QImage onPanel(button->size(), QImage::Format_RGB32);
        onPanel.fill(background);
        button->render(&onPanel, QPoint(), QRegion(), QWidget::DrawChildren);
        double best = 0.0;
        for (int y = 0; y < onPanel.height(); ++y) {
            for (int x = 0; x < onPanel.width(); ++x)
                best = std::max(best, UiTest::contrast(onPanel.pixelColor(x, y), background));
        }
        EXPECT_GE(best, 4.5) << button->accessibleName().toStdString();

        // Hover and press fill the box, differently; beside the symbol it is empty at rest.
        const QPoint corner(3, 12);
        EXPECT_EQ(UiTest::renderOwnPaint(*button).pixelColor(corner).alpha(), 0);
        button->setAttribute(Qt::WA_UnderMouse, true);
        const QColor hovered = UiTest::renderOwnPaint(*button).pixelColor(corner);
        button->setDown(true);
        const QColor pressed = UiTest::renderOwnPaint(*button).pixelColor(corner);
        button->setDown(false);
        button->setAttribute(Qt::WA_UnderMouse, false);
        EXPECT_EQ(hovered.alpha(), 255);
        EXPECT_NE(hovered.rgb(), pressed.rgb());
    }
}

TEST_F(MixerPanel, ExportMixFollowsSpeedPitchAndTheLoopOnlyWhenAskedTo)
{
    h.loadStems({QStringLiteral("vocals"), QStringLiteral("other")});
    BottomBarView* bar = panel->bottomBar();
    const QString mix = h.path(QStringLiteral("mix.wav"));
    h.dialogs.saveAnswer = QUrl::fromLocalFile(mix);
    // Each call deletes the old mix, exports again, waits up to 20 seconds, and returns the frame
    // count read back from the file.
    const auto exportedFrames = [&]() -> sf_count_t {
        QFile::remove(mix);
        QTest::mouseClick(bar->exportButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isExporting(); }, 20000));
        SF_INFO info {};
        SNDFILE* file = sf_open(QFile::encodeName(mix).constData(), SFM_READ, &info);
        EXPECT_NE(file, nullptr) << h.separator->stage().text().toStdString();
        if (file)
            sf_close(file);
        return info.frames;
    };

    // Nothing to follow yet: both choices shown, neither can be ticked.
    h.dialogs.optionAnswers = {true, true};
    EXPECT_EQ(exportedFrames(), 16000);
    ASSERT_EQ(h.dialogs.offeredOptions.size(), 2);
    EXPECT_EQ(h.dialogs.offeredOptions[0].label, QStringLiteral("Export with speed and pitch"));
    EXPECT_EQ(h.dialogs.offeredOptions[1].label, QStringLiteral("Export loop only"));
    for (const SaveDialogOption& option : h.dialogs.offeredOptions)
        EXPECT_FALSE(option.enabled || option.checked);

    // Slowed down with a loop set: both offered, both off until ticked.
    PracticeControls* practice = h.audio->practice();
    // Since a 1-second loop gives 8000 frames, the full 16000 frames are 2 seconds; tempo 0.8
    // stretches them to 16000 / 0.8 = 20000, and the loop to 10000.
    practice->setTempo(0.8);
    practice->setLoop(0.5, 1.5);
    struct Case
    {
        QList<bool> ticked;
        long long frames;
    };
    for (const Case& c : {Case {{false, false}, 16000}, Case {{false, true}, 8000},
             Case {{true, false}, 20000}, Case {{true, true}, 10000}}) {
        h.dialogs.optionAnswers = c.ticked;
        EXPECT_EQ(exportedFrames(), c.frames);
        // Once there is something to follow, both options are enabled but never ticked by default.
        for (const SaveDialogOption& option : h.dialogs.offeredOptions)
            EXPECT_TRUE(option.enabled && !option.checked);
    }

    // The option labels are localized too.
    h.state.setLanguage(Language::german);
    exportedFrames();
    EXPECT_EQ(h.dialogs.offeredOptions[1].label, QStringLiteral("Nur die Schleife exportieren"));
}

TEST_F(MixerPanel, SubStemsSitUnderTheirParentStartMutedAndCarryTheSelectorsNames)
{
    // As a separation makes them.
    QList<QUrl> files;
    for (const char* id : {"vocals", "bg_vocals", "vocal_fx", "drums", "kick", "bass"})
        files.append(h.writeStem(QLatin1String(id) + QStringLiteral(".wav")));
    // TrackFactory builds the tracks from the file names as a separation would, so bg_vocals,
    // vocal_fx and kick become sub-rows.
    QCoro::waitFor(h.state.adoptTracks(TrackFactory::makeTracks(files)));
    ASSERT_EQ(panel->rows().size(), 6);
    const QStringList subStems {"bg_vocals", "vocal_fx", "kick"};
    for (StemRowView* row : panel->rows()) {
        const QString id = row->track()->category().id;
        EXPECT_EQ(row->isSubRow(), subStems.contains(id)) << id.toStdString();
        // Heard once: a part plays in its parent, its own row waits muted.
        EXPECT_EQ(row->muteButton()->isActive(), subStems.contains(id)) << id.toStdString();
        // Every row needs a gain the engine knows (above -1 for sub-stems, above 0.5 for the
        // others), and exactly the sub-stems start at zero.
        EXPECT_GT(gain(row->track()), subStems.contains(id) ? -0.5f : 0.5f);
        EXPECT_EQ(gain(row->track()) == 0.0f, subStems.contains(id)) << id.toStdString();
    }
    EXPECT_EQ(panel->rows()[1]->name(), QStringLiteral("Background Vocals"));
    // Row names follow the language and match localizedName for each id.
    for (Language language : Languages::allCases()) {
        h.state.setLanguage(language);
        for (StemRowView* row : panel->rows()) {
            const QString id = row->track()->category().id;
            EXPECT_EQ(row->name(), localizedName(id, language)) << id.toStdString();
        }
    }
    // Any row can still be soloed: the kick alone.
    StemRowView* kick = panel->rows()[4];
    kick->muteButton()->click();
    kick->soloButton()->click();
    EXPECT_EQ(gain(kick->track()), 1.0f);
    EXPECT_EQ(gain(panel->rows()[3]->track()), 0.0f);
}

// The full main window at its minimum size, with eight stems and every practice control set, so
// each mixer label shows its longest text.
TEST(MixerPanelAtMinimumSize, NoTextIsCutInAnyLanguage)
{
    UiHarness h;
    MainWindow window(&h.state);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QList<QUrl> files;
    for (const char* id :
        {"vocals", "lead_vocals", "bg_vocals", "vocal_fx", "drums", "kick", "bass", "other"})
        files.append(h.writeStem(QLatin1String(id) + QStringLiteral(".wav"), 75.0));
    QCoro::waitFor(h.state.adoptTracks(TrackFactory::makeTracks(files)));
    h.separator->setStage(SeparationStage::complete({}));
    h.audio->practice()->setTempo(0.85);
    h.audio->practice()->setSemitones(-2);
    h.audio->practice()->setLoop(61.8, 65.25);
    h.audio->seek(62.0);
    // Resized to the larger of its minimum size and size hint; the width may exceed kMinimumSize
    // by at most two pixels.
    window.resize(window.minimumSizeHint().expandedTo(window.minimumSize()));
    ASSERT_LE(window.width(), MainWindow::kMinimumSize.width() + 2);
    for (Language language : Languages::allCases()) {
        h.state.setLanguage(language);
        settle();
        // A short wait after settling lets the relabelled layout finish before the lines are read.
        QTest::qWait(50);
        const QList<ClampedLabel*> labels = window.findChildren<ClampedLabel*>();
        int checked = 0;
        for (ClampedLabel* label : labels) {
            // Hidden or empty labels are skipped, and so is the left panel, whose file names may
            // be long paths.
            if (!label->isVisibleTo(&window) || label->text().isEmpty())
                continue;
            // The left panel's file names may be long paths; the mixer's texts must be whole.
            if (window.contentView()->leftPanel()->isAncestorOf(label))
                continue;
            ++checked;
            const QString shown = label->shownLines().join(QLatin1Char(' '));
            // A label fails when its shown lines end in an ellipsis that its full text does not
            // have.
            EXPECT_FALSE(shown.endsWith(QChar(0x2026)) && !label->text().endsWith(QChar(0x2026)))
                << Languages::nativeName(language).toStdString() << ": " << label->text().toStdString()
                << " shown as " << shown.toStdString();
        }
        // More than 20 labels must be checked per language, so that an empty window cannot pass.
        EXPECT_GT(checked, 20);
    }
}
