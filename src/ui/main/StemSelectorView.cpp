// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/StemSelectorView.h"

#include "app/AppState.h"
#include "model/StemCategory.h"
#include "ui/main/StemSelectorRow.h"

#include <QVBoxLayout>

// One row is created per StemCategory::available entry, in that order, all sharing the same state.
// Rows are built only here, so the list is fixed for the view's lifetime.
StemSelectorView::StemSelectorView(AppState* state, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (const StemCategory& category : StemCategory::available()) {
        auto* row = new StemSelectorRow(state, category, this);
        column->addWidget(row);
        m_rows.append(row);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(state, &AppState::selectedCategoryIDsChanged, this, &StemSelectorView::refreshRows);
    connect(state, &AppState::languageChanged, this, &StemSelectorView::refreshRows);
}

// This is a linear search by id that returns the first match.
StemSelectorRow* StemSelectorView::row(const QString& id) const
{
    for (StemSelectorRow* row : m_rows) {
        if (row->category().id == id)
            return row;
    }
    return nullptr;
}

// Each row compares its cached state and repaints only when something changed. Refreshing all rows
// on either signal is therefore cheap.
void StemSelectorView::refreshRows()
{
    for (StemSelectorRow* row : m_rows)
        row->refresh();
}
