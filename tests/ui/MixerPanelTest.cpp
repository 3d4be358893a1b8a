// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiHarness.h"

#include "ui/components/IconToggleButton.h"
#include "ui/components/SymbolButton.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/components/VLSlider.h"
#include "ui/mixer/BottomBarView.h"
#include "ui/mixer/EmptyVaderView.h"
#include "ui/mixer/RightPanelView.h"
#include "ui/mixer/SeekBarView.h"
#include "ui/mixer/StatusHeaderView.h"
#include "ui/mixer/StemRowView.h"
#include "ui/mixer/TransportView.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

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
        return h.audio->effectiveVolume(track->id()).value_or(-1.0f);
    }

    UiHarness h;
    std::unique_ptr<RightPanelView> panel;
};

QByteArray contents(const QString& path)
{
    QFile f(path);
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
    EXPECT_EQ(panel->emptyView()->hint(), QStringLiteral("Ready to separate"));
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
    for (const Case& c : {Case {0.333, "33%"}, Case {0.75, "75%"}, Case {0.29, "29%"}, Case {0.999, "99%"},
             Case {1.0, "100%"}, Case {0.0, "0%"}}) {
        tracks[1]->setVolume(c.volume);
        EXPECT_EQ(row->percentText(), QString::fromLatin1(c.shown)) << c.volume;
        EXPECT_DOUBLE_EQ(slider->value(), c.volume);
    }
}

TEST_F(MixerPanel, SeekBarSeeksOnlyWhenReleasedAndClampsToItsEnds)
{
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
    EXPECT_DOUBLE_EQ(h.audio->currentTime(), 0.0) << "the engine is left alone during the drag";

    QTest::mouseMove(bar, QPoint(-40, y));
    EXPECT_DOUBLE_EQ(bar->seekValue(), 0.0);
    QTest::mouseMove(bar, QPoint(bar->width() + 40, y));
    EXPECT_DOUBLE_EQ(bar->seekValue(), 1.0);
    EXPECT_EQ(panel->transport()->positionText(), QStringLiteral("0:02"));
    EXPECT_DOUBLE_EQ(h.audio->currentTime(), 0.0);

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

    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    QTest::keyClick(panel.get(), Qt::Key_Space);
    EXPECT_FALSE(h.audio->isPlaying());
    EXPECT_EQ(transport->playButton()->symbolName(), QStringLiteral("play.fill"));
    QTest::keyClick(panel.get(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(h.audio->isPlaying()) << "only the bare space bar";
    QTest::keyClick(panel.get(), Qt::Key_Space);
    EXPECT_TRUE(h.audio->isPlaying());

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
    EXPECT_EQ(h.dialogs.proposedName, QStringLiteral("vocals.wav"));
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
    h.dialogs.whileSaveDialogOpen = [&] {
        busyDuringDialog = bar->isExporting() && !bar->exportButton()->isEnabled();
        labelDuringDialog = bar->exportButton()->text();
        // A second click meanwhile starts nothing.
        bar->exportMix();
    };
    QTest::mouseClick(bar->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(busyDuringDialog);
    EXPECT_EQ(labelDuringDialog, QStringLiteral("Exporting mix…"));
    EXPECT_EQ(h.dialogs.saveCalls, 1);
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

    EXPECT_FALSE(bar->openFolderButton()->isEnabled());
    const QUrl folder = QUrl::fromLocalFile(h.path(QStringLiteral("out")));
    h.state.setOutputFolder(folder);
    ASSERT_TRUE(bar->openFolderButton()->isEnabled());
    QTest::mouseClick(bar->openFolderButton(), Qt::LeftButton);
    EXPECT_EQ(h.dialogs.revealed, QList<QUrl> {folder});
}

TEST_F(MixerPanel, RelabelsInGerman)
{
    h.state.setLanguage(Language::german);
    EXPECT_EQ(panel->statusHeader()->title(), QStringLiteral("Bereit zum Trennen"));
    EXPECT_EQ(panel->emptyView()->headline(), QStringLiteral("Keine Divud geladen"));
    EXPECT_EQ(panel->bottomBar()->exportButton()->text(), QStringLiteral("Mix exportieren"));
    EXPECT_EQ(panel->bottomBar()->openFolderButton()->text(), QStringLiteral("Ordner öffnen"));
}

TEST_F(MixerPanel, RowsFollowTheLoadedTracks)
{
    h.loadStems({QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass")});
    ASSERT_EQ(panel->rows().size(), 3);
    EXPECT_EQ(panel->statusHeader()->subtitle(), QStringLiteral("3 stems loaded"));

    // A new input file empties the mixer.
    h.state.loadInputFile(QUrl::fromLocalFile(h.path(QStringLiteral("vocals.wav"))));
    EXPECT_TRUE(panel->rows().isEmpty());
    EXPECT_FALSE(panel->isShowingStems());
    EXPECT_FALSE(panel->transport()->playButton()->isEnabled());
}
