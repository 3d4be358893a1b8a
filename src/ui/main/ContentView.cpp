// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/ContentView.h"

#include "app/AppState.h"
#include "ui/components/Palette.h"
#include "ui/log/LogView.h" // LogWindowPresenter hands out a LogView pointer
#include "ui/log/LogWindowPresenter.h"
#include "ui/main/FileDrop.h"
#include "ui/main/LeftPanelView.h"
#include "ui/mixer/RightPanelView.h"

#include <QDropEvent>
#include <QHBoxLayout>

namespace {

// A 1-wide strip in the border colour. autoFillBackground makes the palette's Window colour get
// painted.
QWidget* verticalRule(QWidget* parent)
{
    auto* rule = new QWidget(parent);
    rule->setFixedWidth(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, Palette::border());
    rule->setPalette(palette);
    return rule;
}

} // namespace

ContentView::ContentView(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Palette::background());
    setPalette(palette);
    // Needed, or the drag events below never arrive.
    setAcceptDrops(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_leftPanel = new LeftPanelView(m_state, this);
    m_rightPanel = new RightPanelView(m_state, this);
    row->addWidget(m_leftPanel);
    row->addWidget(verticalRule(this));
    // Stretch 1 gives all extra width to the right panel; the left panel keeps its own size.
    row->addWidget(m_rightPanel, 1);

    // The presenter has this view as its QObject parent, so it is destroyed with the view and
    // takes any open log window with it.
    m_logPresenter = new LogWindowPresenter(m_state, this);
}

void ContentView::dragEnterEvent(QDragEnterEvent* event)
{
    // Every drag is accepted here without a look at its data; deliver later ignores drops that
    // carry no local file.
    event->acceptProposedAction();
}

void ContentView::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void ContentView::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    // Loads as the drop zone does: only the first URL, and only if it is a local file.
    FileDrop::deliver(m_state, event->mimeData());
}
