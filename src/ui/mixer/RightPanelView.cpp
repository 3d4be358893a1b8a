// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/RightPanelView.h"

#include "app/AppState.h"
#include "ui/components/OverlayScrollBar.h"
#include "ui/components/Palette.h"
#include "ui/components/VLDivider.h"
#include "ui/mixer/BottomBarView.h"
#include "ui/mixer/EmptyVaderView.h"
#include "ui/mixer/PracticeBarView.h"
#include "ui/mixer/StatusHeaderView.h"
#include "ui/mixer/StemRowView.h"
#include "ui/mixer/TransportView.h"

#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kListPadding = 8;
// Dividers between stem rows stop 20 px short of both edges; the full-width dividers in the column
// do not.
constexpr int kDividerInset = 20;

QWidget* insetDivider(QWidget* parent)
{
    // The divider sits in a holder whose margins create the inset.
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(kDividerInset, 0, kDividerInset, 0);
    layout->addWidget(new VLDivider(holder));
    return holder;
}
} // namespace

// m_list and m_middle start without a parent; setWidget and addLayout below give them one.
RightPanelView::RightPanelView(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_header(new StatusHeaderView(state, this))
    , m_transport(new TransportView(state->audioEngine(), this))
    , m_empty(new EmptyVaderView(state, this))
    , m_scroll(new QScrollArea(this))
    , m_list(new QWidget)
    , m_listLayout(new QVBoxLayout(m_list))
    , m_middle(new QStackedLayout)
    , m_bottomBar(new BottomBarView(state, this))
{
    // Autofill with the Window role paints the whole panel in the background colour.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Palette::background());
    setPalette(p);

    m_listLayout->setContentsMargins(0, kListPadding, 0, kListPadding);
    m_listLayout->setSpacing(0);
    m_scroll->setWidget(m_list);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The rows' controls take focus; the area around them would be a Tab stop showing nothing.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the list are left transparent so the panel's background shows through
    // behind the rows.
    m_scroll->viewport()->setAutoFillBackground(false);
    // The native scroll bars are switched off above; the overlay bar is attached in their place.
    m_scrollBar = OverlayScrollBar::attach(m_scroll);
    m_list->setAutoFillBackground(false);

    // The empty view is the stack's first page, so it shows until rebuildRows picks a page.
    m_middle->addWidget(m_empty);
    m_middle->addWidget(m_scroll);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(new VLDivider(this));
    column->addWidget(m_transport);
    column->addWidget(new VLDivider(this));
    // Stretch 1 gives all spare height to the middle, and the header, transport and bottom bar
    // keep their natural heights.
    column->addLayout(m_middle, 1);
    column->addWidget(new VLDivider(this));
    column->addWidget(m_bottomBar);

    connect(m_state, &AppState::loadedTracksChanged, this, &RightPanelView::rebuildRows);
    connect(m_state, &AppState::playbackUnavailableReasonChanged, this,
        [this] { m_transport->setPlaybackAvailable(m_state->isPlaybackAvailable()); });
    // The current state is applied once here; the connections above handle only later changes.
    m_transport->setPlaybackAvailable(m_state->isPlaybackAvailable());
    connect(
        m_state, &AppState::languageChanged, this, [this] { m_transport->setLanguage(m_state->language()); });
    m_transport->setLanguage(m_state->language());
    rebuildRows();
}

void RightPanelView::alignRows()
{
    // One name column width for all rows: their waveforms share one time axis.
    int width = 0;
    // Each row takes the widest name column: rows asking for 80 and 96 px all get 96.
    for (const StemRowView* row : std::as_const(m_rows))
        width = std::max(width, row->nameColumnWidth());
    for (StemRowView* row : std::as_const(m_rows))
        row->setNameColumnWidth(width);
}

bool RightPanelView::isShowingStems() const
{
    return m_middle->currentWidget() == m_scroll;
}

void RightPanelView::rebuildRows()
{
    // Rows hold no state of their own: the tracks do. A new list gets new rows.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        // Each row and divider holder is deleted; the trailing stretch item has no widget, so only
        // its layout item is freed.
        delete item->widget();
        delete item;
    }
    m_rows.clear();

    const StemTrackList& tracks = m_state->loadedTracks();
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        auto* row = new StemRowView(m_state, tracks[i], m_list);
        m_rows.append(row);
        m_listLayout->addWidget(row);
        // Dividers go only between rows, never after the last.
        if (i + 1 < tracks.size())
            m_listLayout->addWidget(insetDivider(m_list));
    }
    // The trailing stretch keeps short lists at the top of the scroll area.
    m_listLayout->addStretch(1);
    for (StemRowView* row : std::as_const(m_rows))
        connect(row, &StemRowView::nameColumnWidthChanged, this, &RightPanelView::alignRows, Qt::QueuedConnection);
    alignRows();
    // With no tracks the empty view is shown. The cast gives both branches of the conditional one
    // type.
    m_middle->setCurrentWidget(tracks.isEmpty() ? static_cast<QWidget*>(m_empty) : m_scroll);
}
