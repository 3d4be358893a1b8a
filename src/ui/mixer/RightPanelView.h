// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QWidget>

class AppState;
class BottomBarView;
class EmptyVaderView;
class OverlayScrollBar;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class StatusHeaderView;
class StemRowView;
class TransportView;

/// The mixer panel, the right-hand side of the main window: the status header, the transport,
/// one row per loaded stem (or the empty state), and the bar with the export actions. Drawn on
/// the background colour. Main thread only.
class RightPanelView : public QWidget
{
    Q_OBJECT

public:
    explicit RightPanelView(AppState* state, QWidget* parent = nullptr);

    StatusHeaderView* statusHeader() const { return m_header; }
    TransportView* transport() const { return m_transport; }
    EmptyVaderView* emptyView() const { return m_empty; }
    BottomBarView* bottomBar() const { return m_bottomBar; }
    /// The stem rows, in `loadedTracks` order.
    const QList<StemRowView*>& rows() const { return m_rows; }
    QScrollArea* stemList() const { return m_scroll; }
    OverlayScrollBar* scrollBar() const { return m_scrollBar; }
    /// Whether the stem list (rather than the empty state) is shown.
    bool isShowingStems() const;

private:
    void rebuildRows();
    void alignRows();

    AppState* m_state;
    StatusHeaderView* m_header;
    TransportView* m_transport;
    EmptyVaderView* m_empty;
    QScrollArea* m_scroll;
    OverlayScrollBar* m_scrollBar = nullptr;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    QStackedLayout* m_middle;
    BottomBarView* m_bottomBar;
    QList<StemRowView*> m_rows;
};
