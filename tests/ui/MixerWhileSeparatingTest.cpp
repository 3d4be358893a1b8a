// SPDX-License-Identifier: GPL-3.0-or-later
// The mixer panel while the song is still being separated.
#include "../app/ListeningRun.h"
#include "model/LocalizedText.h"
#include "ui/components/SymbolButton.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/mixer/BottomBarView.h"
#include "ui/mixer/RightPanelView.h"
#include "ui/mixer/StatusHeaderView.h"
#include "ui/mixer/StemRowView.h"

#include <qcorotask.h>

namespace {
using MixerWhileSeparatingTest = ListeningRun;
} // namespace

// Drives a separation step by step through the fixture's open() calls and checks the mixer panel
// at each stage. While it runs, both bottom-bar exports and the first row's export are disabled
// and share the "after separation" tooltip. The header subtitle shows the waiting text in
// whichever language is current. Once the task finishes with three rows, the exports are enabled
// and the tooltip is cleared.
TEST_F(MixerWhileSeparatingTest, RowsShowTheWaitAndTheExportsAreGreyedUntilTheEnd)
{
    RightPanelView panel(m_state.get());
    // Kept in a variable so its completion can be polled near the end.
    QCoro::Task<> run = m_state->startSeparation();
    open("0");
    // Two rows are expected after the first opening; the 10 s limit makes the test fail instead of
    // hanging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.rows().size() == 2; }, 10000));
    BottomBarView* bar = panel.bottomBar();
    const QString later = text(TextId::exportAfterSeparationText, Language::english);
    EXPECT_FALSE(bar->exportButton()->isEnabled());
    EXPECT_FALSE(bar->exportStemFileButton()->isEnabled());
    EXPECT_EQ(bar->exportButton()->toolTip(), later);
    EXPECT_EQ(bar->exportStemFileButton()->toolTip(), later);
    EXPECT_FALSE(panel.rows()[0]->exportButton()->isEnabled());
    EXPECT_EQ(panel.rows()[0]->exportButton()->toolTip(), later);

    m_audio->play();
    playOn();
    EXPECT_EQ(panel.statusHeader()->subtitle(), QStringLiteral("Waiting for separation\u2026"));
    // Only the language changes here, so the subtitle must re-render in place without any further
    // playback.
    m_state->setLanguage(Language::german);
    EXPECT_EQ(panel.statusHeader()->subtitle(), QStringLiteral("Warten auf die Trennung\u2026"));
    m_state->setLanguage(Language::english);

    for (const char* gate : {"1", "2", "3"})
        open(gate);
    // Playing four segments after openings 1–3 must move the header off the waiting text.
    playOn(4 * kSegment);
    EXPECT_NE(panel.statusHeader()->subtitle(), QStringLiteral("Waiting for separation\u2026"));
    open("end");
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.isReady(); }, 10000));
    // The "end" opening brings the row count to three.
    ASSERT_EQ(panel.rows().size(), 3);
    EXPECT_TRUE(bar->exportButton()->isEnabled());
    EXPECT_TRUE(bar->exportStemFileButton()->isEnabled());
    EXPECT_TRUE(bar->exportButton()->toolTip().isEmpty());
    EXPECT_TRUE(panel.rows()[0]->exportButton()->isEnabled());
}
