// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/StemHeaderRowView.h"

#include "app/AppState.h"
#include "model/LocalizedText.h"
#include "ui/components/ClampedLabel.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"
#include "ui/components/SectionLabel.h"
#include "ui/main/LinkButton.h"

#include <QHBoxLayout>

// The row holds the title, a stretch, then All · None, so the links sit at the right edge. All
// texts start empty and are filled by refreshTexts.
StemHeaderRowView::StemHeaderRowView(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_title = new SectionLabel({}, this);
    m_allLink = new LinkButton({}, Fonts::system(11), Palette::accent(), this);
    auto* dot = new ClampedLabel(QStringLiteral("·"), Fonts::system(11), Palette::textTertiary(), this);
    // A fixed size keeps the separator dot from taking any of the stretch.
    dot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_noneLink = new LinkButton({}, Fonts::system(11), Palette::textSecondary(), this);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_allLink, 0, Qt::AlignVCenter);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    row->addWidget(m_noneLink, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The links are children of this row, so their connections go away with it. The lambdas only
    // forward to AppState.
    connect(m_allLink, &QAbstractButton::clicked, m_state, [this] { m_state->selectAll(); });
    // None does not empty the selection: it sets it to just the other category's id. Clicking here
    // therefore never leaves the selection empty.
    connect(m_noneLink, &QAbstractButton::clicked, m_state,
        [this] { m_state->setSelectedCategoryIDs({StemCategory::other().id}); });
    connect(m_state, &AppState::languageChanged, this, &StemHeaderRowView::refreshTexts);
    refreshTexts();
}

// All three texts are re-read for the current language, once at construction and again on each
// languageChanged.
void StemHeaderRowView::refreshTexts()
{
    const Language language = m_state->language();
    m_title->setTitle(text(TextId::whatToExtractText, language));
    m_allLink->setTitle(text(TextId::allText, language));
    m_noneLink->setTitle(text(TextId::noneText, language));
}
