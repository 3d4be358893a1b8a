// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/EmptyVaderView.h"

#include "app/AppState.h"
#include "model/LocalizedText.h"
#include "separation/SeparationEngine.h"
#include "ui/components/ClampedLabel.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolView.h"

#include <QVBoxLayout>

// Stretches above and below keep the 48-point waveform symbol, headline and hint vertically
// centred, with 40 on each side. The hint may wrap to three lines.
EmptyVaderView::EmptyVaderView(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_headline(new ClampedLabel({}, Fonts::system(14, QFont::Medium), Palette::textSecondary(), this))
    , m_hint(new ClampedLabel({}, Fonts::system(12), Palette::textTertiary(), this))
{
    m_headline->setAlignment(Qt::AlignHCenter);
    m_hint->setAlignment(Qt::AlignHCenter);
    m_hint->setMaxLines(3);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 0, 40, 0);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new SymbolView(QStringLiteral("waveform.path"), 48, Palette::textTertiary(), this), 0,
        Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(m_headline);
    column->addWidget(m_hint);
    column->addStretch(1);

    connect(m_state, &AppState::languageChanged, this, &EmptyVaderView::refresh);
    // Stage changes are followed as well as language, because the hint's visibility depends on
    // whether the separator is idle.
    connect(m_state->separator(), &SeparationEngine::stageChanged, this, &EmptyVaderView::refresh);
    refresh();
}

// isVisibleTo(this) checks visibility relative to this view. The text is reported even when the
// view itself is hidden, and is empty when refresh hid the label.
QString EmptyVaderView::headline() const
{
    return m_headline->isVisibleTo(this) ? m_headline->text() : QString();
}

QString EmptyVaderView::hint() const
{
    return m_hint->isVisibleTo(this) ? m_hint->text() : QString();
}

void EmptyVaderView::refresh()
{
    // The hint says how stems get here; it never repeats the header's title (which says
    // whether a run is busy, has failed or was cancelled).
    const bool processing = m_state->isProcessing();
    // The headline hides only during processing, and the hint shows only while the stage is idle.
    // A non-idle stage with no run in progress therefore shows the headline without the hint.
    const bool idle = m_state->separator()->stage().kind() == SeparationStage::Kind::idle;
    // Both texts are set on every refresh, so a language change updates them even while hidden.
    m_headline->setText(text(TextId::noVaderLoadedText, m_state->language()));
    m_hint->setText(text(TextId::emptyHintText, m_state->language()));
    m_headline->setVisible(!processing);
    m_hint->setVisible(idle);
}
