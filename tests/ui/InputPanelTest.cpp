// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiHarness.h"

#include "UiTestSupport.h"
#include "model/StemCategory.h"
#include "ui/components/OverlayScrollBar.h"
#include "ui/components/Palette.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SectionLabel.h"
#include "ui/components/SymbolButton.h"
#include "ui/main/ActionBlockView.h"
#include "ui/main/ContentView.h"
#include "ui/main/FileDropZoneView.h"
#include "ui/main/FileInfoView.h"
#include "ui/main/InfoCell.h"
#include "ui/main/LeftPanelView.h"
#include "ui/main/LinkButton.h"
#include "ui/main/OutputFolderView.h"
#include "ui/main/StemHeaderRowView.h"
#include "ui/main/StemSelectorRow.h"
#include "ui/main/StemSelectorView.h"
#include "ui/mixer/RightPanelView.h"

#include <QApplication>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <memory>

namespace {

// The main window's content, shown offscreen at the default window size.
class InputPanelTest : public ::testing::Test
{
protected:
    // 1140 by 720 is the size at which the window opens by default.
    void SetUp() override
    {
        view = std::make_unique<ContentView>(&h.state);
        view->resize(1140, 720);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    LeftPanelView* panel() const { return view->leftPanel(); }
    FileDropZoneView* zone() const { return panel()->dropZone(); }

    // Delivers a drag and its drop the way the window system does: to the window, which hands
    // them to the widget under `at` that takes drops. Returns whether the drop was accepted.
    bool dropOnWindow(QWidget* target, const QList<QUrl>& urls, const QString& text = {})
    {
        // Only the non-empty parts are set, so a drop can carry URLs, text or both.
        QMimeData mime;
        if (!urls.isEmpty())
            mime.setUrls(urls);
        if (!text.isEmpty())
            mime.setText(text);
        // The target's centre is mapped into the view's coordinates, because the window handle
        // receives positions in its own space.
        const QPoint at = target->mapTo(view.get(), target->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Enter is sent before the drop, because Qt routes a drop to the widget that accepted the
        // preceding drag enter.
        QApplication::sendEvent(view->windowHandle(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->windowHandle(), &drop);
        // Pending events are processed before the result is read, so any work started by the drop
        // has run.
        settle();
        return drop.isAccepted();
    }

    UiHarness h;
    std::unique_ptr<ContentView> view;
};

TEST_F(InputPanelTest, DroppingSeveralFilesLoadsOnlyTheFirstWhereverTheyLand)
{
    // Three files are dropped together, and only the first may be loaded.
    const QList<QUrl> files = {h.writeWav("first.wav"), h.writeWav("second.wav"), h.writeWav("third.wav")};
    QWidget* outsideTheZone = panel()->stemSelector()->row(QStringLiteral("bass"));

    for (QWidget* target :
        {static_cast<QWidget*>(zone()), outsideTheZone, static_cast<QWidget*>(view->rightPanel())}) {
        // A different file is loaded before each drop, so a drop that changed nothing would make
        // the wait fail.
        h.state.loadInputFile(h.writeWav("before.wav"));
        EXPECT_TRUE(dropOnWindow(target, files));
        // Loading may finish later, so the test waits for the name instead of checking it at once.
        ASSERT_TRUE(waitUntil([&] { return h.state.inputFile()->name == QStringLiteral("first"); }))
            << target->metaObject()->className();
    }
}

TEST_F(InputPanelTest, DropsWithoutALocalFileAreTakenAndChangeNothing)
{
    h.state.loadInputFile(h.writeWav("kept.wav"));
    const QUrl image = h.writeText("picture.png");
    // The drops are a bare path as text, a remote URL, and a remote URL together with a local file
    // that is not audio.
    const struct
    {
        QList<QUrl> urls;
        QString text;
    } drops[] = {
        {{}, QStringLiteral("/some/path/song.wav")},
        {{QUrl(QStringLiteral("https://example.org/song.wav"))}, {}},
        {{QUrl(QStringLiteral("https://example.org/cover.png")), image}, {}},
    };
    for (const auto& drop : drops) {
        // Each drop is expected to be accepted, both on the zone and on the output folder card,
        // while leaving the loaded file alone.
        EXPECT_TRUE(dropOnWindow(zone(), drop.urls, drop.text));
        EXPECT_TRUE(dropOnWindow(panel()->outputFolder(), drop.urls, drop.text));
    }
    settle();
    EXPECT_EQ(h.state.inputFile()->name, QStringLiteral("kept"));
}

TEST_F(InputPanelTest, ADragWithAFileHighlightsTheZoneUntilItLeaves)
{
    QMimeData text;
    text.setText(QStringLiteral("words"));
    // A drag carrying only text does not highlight the zone. The leave event then resets the zone
    // before the next drag.
    QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone(), &textEnter);
    EXPECT_FALSE(zone()->isDropTargeted());
    QDragLeaveEvent textLeave;
    QApplication::sendEvent(zone(), &textLeave);

    QMimeData file;
    file.setUrls({h.writeWav("song.wav")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone(), &enter);
    EXPECT_TRUE(zone()->isDropTargeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(zone(), &leave);
    EXPECT_FALSE(zone()->isDropTargeted());
}

TEST_F(InputPanelTest, TheZoneIsTallAndDashedWithoutAFileAndShortAndSolidWithOne)
{
    EXPECT_EQ(zone()->height(), FileDropZoneView::kEmptyHeight);
    EXPECT_TRUE(zone()->isOutlineDashed());
    EXPECT_FALSE(zone()->showsLoadedContent());
    EXPECT_FALSE(panel()->fileInfo()->isVisible());

    // 44100 × 65 frames at 44.1 kHz make 65 seconds, which is shown as 1:05.
    h.state.loadInputFile(h.writeWav("song.wav", 44100, 2, 44100 * 65));
    // The zone reaches its loaded height only after a wait, so it is polled.
    EXPECT_TRUE(waitUntil([&] { return zone()->height() == FileDropZoneView::kLoadedHeight; }));
    EXPECT_FALSE(zone()->isOutlineDashed());
    EXPECT_TRUE(zone()->showsLoadedContent());
    EXPECT_EQ(zone()->detailText(), QStringLiteral("WAV · 1:05"));
    EXPECT_TRUE(panel()->fileInfo()->isVisible());
}

TEST_F(InputPanelTest, TheFactsRowShowsRateAndChannelsAndADurationOnlyWhenKnown)
{
    struct Case
    {
        const char* name;
        int rate;
        int channels;
        int frames;
        QStringList expected;
    };
    // One second of mono at 44100 Hz shows "DUR 0:01". A file with no frames shows no duration, a
    // rate below 1 kHz is shown in Hz, and six channels are expected to show as Stereo.
    const Case cases[] = {
        {"mono.wav", 44100, 1, 44100, {"SR 44.1 kHz", "CH Mono", "DUR 0:01"}},
        {"empty.wav", 800, 6, 0, {"SR 800 Hz", "CH Stereo"}},
    };
    for (const Case& c : cases) {
        h.state.loadInputFile(h.writeWav(QString::fromLatin1(c.name), c.rate, c.channels, c.frames));
        QStringList shown;
        for (InfoCell* cell : panel()->fileInfo()->shownCells())
            shown.append(cell->label() + QLatin1Char(' ') + cell->value());
        EXPECT_EQ(shown, c.expected) << c.name;
    }
}

TEST_F(InputPanelTest, AFileThatIsNotAudioIsSaidToBeSoAndCannotBeSeparated)
{
    h.state.setOutputFolder(QUrl::fromLocalFile(h.path(QStringLiteral("out"))));
    h.state.selectAll();
    // Named like audio, probed off the main thread when chosen.
    h.state.chooseInputFile(h.writeText("broken.mp3"));
    EXPECT_FALSE(h.state.canSeparate());
    ASSERT_TRUE(waitUntil([&] { return h.state.inputFile().has_value(); }));
    EXPECT_FALSE(h.state.isProbingInput());
    EXPECT_FALSE(h.state.inputFile()->readable);
    // The reason is localized and changes with the language, as the French check below shows.
    EXPECT_EQ(zone()->detailText(), QStringLiteral("Cannot be read as audio"));
    EXPECT_FALSE(panel()->fileInfo()->isVisible()) << "no made-up rate, channels or length";
    EXPECT_FALSE(h.state.canSeparate());
    EXPECT_FALSE(panel()->actionBlock()->primaryButton()->isEnabled());
    h.state.setLanguage(Language::french);
    EXPECT_EQ(zone()->detailText(), QStringLiteral("Illisible comme fichier audio"));

    // A real song after it can be separated.
    h.state.chooseInputFile(h.writeWav("song.wav"));
    ASSERT_TRUE(waitUntil([&] { return h.state.canSeparate(); }));
    EXPECT_TRUE(panel()->fileInfo()->isVisible());
}

TEST_F(InputPanelTest, TheOtherRowCannotBeTickedOrUntickedByHand)
{
    StemSelectorRow* other = panel()->stemSelector()->row(QStringLiteral("other"));
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->isTicked());
    const QSet<QString> before = h.state.selectedCategoryIDs();
    // Neither a click in the middle of the row nor a click on its tick box changes the selection.
    QTest::mouseClick(other, Qt::LeftButton, {}, other->rect().center());
    QTest::mouseClick(other, Qt::LeftButton, {}, other->tickBoxRect().center().toPoint());
    EXPECT_EQ(h.state.selectedCategoryIDs(), before);
    EXPECT_TRUE(other->isTicked());
}

TEST_F(InputPanelTest, ClickingARowAnywhereTogglesOnlyItsOwnKind)
{
    StemSelectorRow* kick = panel()->stemSelector()->row(QStringLiteral("kick"));
    StemSelectorRow* drums = panel()->stemSelector()->row(QStringLiteral("drums"));
    // The click lands near the right edge, far from the tick box, and still ticks only the kick
    // and not its parent, drums.
    QTest::mouseClick(kick, Qt::LeftButton, {}, QPoint(kick->width() - 3, kick->height() / 2));
    EXPECT_TRUE(kick->isTicked());
    EXPECT_FALSE(drums->isTicked());
    EXPECT_TRUE(h.state.selectedCategoryIDs().contains(QStringLiteral("kick")));

    kick->setFocus();
    // Space on a focused row toggles it too, so the kick is unticked again.
    QTest::keyClick(kick, Qt::Key_Space);
    EXPECT_FALSE(kick->isTicked());
}

TEST_F(InputPanelTest, AllTicksEveryListedKindAndNoneLeavesExactlyOther)
{
    StemHeaderRowView* header = panel()->stemHeader();
    QTest::mouseClick(header->allLink(), Qt::LeftButton);
    for (StemSelectorRow* row : panel()->stemSelector()->rows())
        EXPECT_TRUE(row->isTicked()) << row->category().id.toStdString();

    // The links answer the keyboard too, even with the mixer's space-bar shortcut in the window.
    header->noneLink()->setFocus();
    QTest::keyClick(header->noneLink(), Qt::Key_Space);
    // None clears every kind except "other", which stays ticked.
    EXPECT_EQ(h.state.selectedCategoryIDs(), QSet<QString> {QStringLiteral("other")});
    for (StemSelectorRow* row : panel()->stemSelector()->rows())
        EXPECT_EQ(row->isTicked(), row->category().id == QStringLiteral("other"))
            << row->category().id.toStdString();
}

TEST_F(InputPanelTest, SubStemsAreIndentedBy14AndNoiseIsNotListed)
{
    const QStringList subStems = {"lead_vocals", "bg_vocals", "vocal_fx", "kick", "snare", "toms", "cymbals"};
    // The vocals row's tick box is the reference: the listed sub-stems sit 14 pixels to its right,
    // and every other row lines up with it.
    const qreal parentBox = panel()->stemSelector()->row(QStringLiteral("vocals"))->tickBoxRect().left();
    QStringList listed;
    for (StemSelectorRow* row : panel()->stemSelector()->rows()) {
        const QString id = row->category().id;
        listed.append(id);
        const qreal expected = parentBox + (subStems.contains(id) ? 14 : 0);
        EXPECT_EQ(row->tickBoxRect().left(), expected) << id.toStdString();
    }
    // 13 kinds are listed, and the noise category is never among them.
    EXPECT_EQ(listed.size(), 13);
    EXPECT_FALSE(listed.contains(QStringLiteral("noise")));
}

TEST_F(InputPanelTest, TheFolderCardOffersAChoiceUntilAFolderIsChosen)
{
    OutputFolderView* folder = panel()->outputFolder();
    EXPECT_EQ(folder->folderSymbolColor(), Palette::textTertiary());
    EXPECT_TRUE(folder->chooseFolderLink()->isVisible());
    EXPECT_EQ(folder->chooseFolderLink()->text(), QStringLiteral("Choose folder…"));
    EXPECT_FALSE(folder->changeButton()->isVisible());

    QDir(h.dir.path()).mkpath(QStringLiteral("Stems Out"));
    // The fake dialogs return this folder when asked, so clicking the link sets it without a real
    // dialog.
    h.dialogs.folderAnswer = QUrl::fromLocalFile(h.path(QStringLiteral("Stems Out")));
    QTest::mouseClick(folder->chooseFolderLink(), Qt::LeftButton);
    EXPECT_EQ(folder->shownFolderName(), QStringLiteral("Stems Out"));
    EXPECT_EQ(folder->folderSymbolColor(), Palette::accent());
    EXPECT_TRUE(folder->changeButton()->isVisible());
    EXPECT_FALSE(folder->chooseFolderLink()->isVisible());
}

TEST_F(InputPanelTest, GermanRelabelsThePanelAtOnce)
{
    h.state.setLanguage(Language::german);
    EXPECT_EQ(panel()->inputTitle()->title(), QStringLiteral("Eingabedatei"));
    EXPECT_EQ(panel()->outputTitle()->title(), QStringLiteral("Ausgabeordner"));
    EXPECT_EQ(panel()->stemHeader()->title()->title(), QStringLiteral("Was extrahieren"));
    EXPECT_EQ(panel()->stemHeader()->allLink()->text(), QStringLiteral("Alle"));
    EXPECT_EQ(panel()->stemHeader()->noneLink()->text(), QStringLiteral("Keine"));
    EXPECT_EQ(panel()->actionBlock()->primaryButton()->title(), QStringLiteral("Trennen & Exportieren"));
    EXPECT_EQ(panel()->stemSelector()->row(QStringLiteral("vocals"))->shownName(), QStringLiteral("Gesang"));
}

TEST_F(InputPanelTest, WhileSeparatingTheButtonIsBusyAndCancelStopsTheRun)
{
    ActionBlockView* action = panel()->actionBlock();
    h.state.loadInputFile(h.writeWav("song.wav"));
    h.state.setOutputFolder(QUrl::fromLocalFile(h.dir.path()));
    EXPECT_TRUE(action->primaryButton()->isEnabled());
    EXPECT_EQ(action->primaryButton()->iconName(), QStringLiteral("waveform.path.ecg"));
    EXPECT_FALSE(action->cancelLink()->isVisible());

    // Setting the stage directly stands for a run 40 % of the way through audio processing.
    h.separator->setStage(SeparationStage::processingAudio(0.4));
    EXPECT_EQ(action->primaryButton()->title(), QStringLiteral("Separating…"));
    EXPECT_TRUE(action->primaryButton()->iconName().isEmpty());
    EXPECT_FALSE(action->primaryButton()->isEnabled());
    EXPECT_TRUE(action->cancelLink()->isVisible());
    EXPECT_EQ(action->cancelLink()->text(), QStringLiteral("Cancel"));

    // A file dropped now would hide the running separation; it is ignored, and choosing one is
    // not offered.
    dropOnWindow(zone(), {h.writeWav("other.wav")});
    EXPECT_EQ(h.state.inputFile()->name, QStringLiteral("song"));
    EXPECT_FALSE(zone()->changeButton()->isEnabled());

    QTest::mouseClick(action->cancelLink(), Qt::LeftButton);
    // Cancel sets the stage to cancelled, and the button, the link and the change button return to
    // their idle state.
    EXPECT_EQ(h.separator->stage().kind(), SeparationStage::Kind::cancelled);
    EXPECT_EQ(action->primaryButton()->title(), QStringLiteral("Separate & Export"));
    EXPECT_TRUE(action->primaryButton()->isEnabled());
    EXPECT_FALSE(action->cancelLink()->isVisible());
    EXPECT_TRUE(zone()->changeButton()->isEnabled());
}

} // namespace

TEST_F(InputPanelTest, AtTheDefaultSizeTheStemListScrollsToItsLastKind)
{
    QScrollArea* area = panel()->scrollArea();
    OverlayScrollBar* bar = panel()->scrollBar();
    settle();
    const QList<StemSelectorRow*>& rows = panel()->stemSelector()->rows();
    ASSERT_TRUE(bar->isVisible()) << "the list is taller than the panel";
    // The last row is below the fold at 720 pixels high.
    EXPECT_FALSE(UiTest::whollyShown(area, rows.constLast()));

    // Tabbing to a row below the fold brings it into view.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    StemSelectorRow* piano = panel()->stemSelector()->row(QStringLiteral("piano"));
    // Focus with the Tab reason is what scrolls a row below the fold into view.
    piano->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(UiTest::whollyShown(area, piano));

    // Page Down and the bar both reach the last kind.
    area->verticalScrollBar()->setValue(0);
    area->setFocus();
    // Three Page Downs from the top are expected to reach the end of the list.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(area, Qt::Key_PageDown);
    EXPECT_TRUE(UiTest::whollyShown(area, rows.constLast()));
    area->verticalScrollBar()->setValue(0);
    // Clicking twice near the bar's bottom end, below its handle, must bring the list to its
    // maximum scroll.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
    EXPECT_EQ(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());

    // With room for everything the bar goes away.
    view->resize(1140, 1300);
    settle();
    EXPECT_FALSE(bar->isVisible());
}
