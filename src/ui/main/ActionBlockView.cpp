// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/ActionBlockView.h"

#include "app/AppState.h"
#include "model/LocalizedText.h"
#include "separation/SeparationEngine.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"
#include "ui/components/PrimaryButton.h"
#include "ui/main/LinkButton.h"
#include "ui/main/RunEstimateLabel.h"

#include <QVBoxLayout>

namespace {
// Icon of the idle button; while processing, the button shows no icon.
const QString kIdleSymbol = QStringLiteral("waveform.path.ecg");
constexpr qreal kCancelOpacity = 0.8;
} // namespace

ActionBlockView::ActionBlockView(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 14);
    column->setSpacing(6);
    // The titles are empty here; refresh sets them in the current language.
    m_primary = new PrimaryButton({}, this);
    m_primary->setColor(Palette::accent());
    m_cancel
        = new LinkButton({}, Fonts::system(11), Palette::withOpacity(Palette::red(), kCancelOpacity), this);
    column->addWidget(m_primary);
    column->addWidget(m_cancel, 0, Qt::AlignHCenter);
    column->addWidget(new RunEstimateLabel(state, this));
    // Takes the panel's width, while its height stays at what the column needs.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // With the state as context, the connection ends if the state is destroyed.
    connect(m_primary, &QAbstractButton::clicked, m_state, [this] {
        // The separation runs on; its progress arrives through the state's signals.
        m_state->startSeparation();
    });
    // Cancel goes to the engine directly; the stage change it causes brings the next refresh.
    connect(m_cancel, &QAbstractButton::clicked, m_state, [this] { m_state->separator()->cancel(); });
    // Three signals trigger refresh: a change in whether a separation can start, the language, and
    // the engine's stage.
    connect(m_state, &AppState::canSeparateChanged, this, &ActionBlockView::refresh);
    connect(m_state, &AppState::languageChanged, this, &ActionBlockView::refresh);
    connect(m_state->separator(), &SeparationEngine::stageChanged, this, &ActionBlockView::refresh);
    refresh();
}

void ActionBlockView::refresh()
{
    const bool processing = m_state->isProcessing();
    const Language language = m_state->language();
    m_primary->setTitle(text(processing ? TextId::separatingText : TextId::separateAndExportText, language));
    m_primary->setIconName(processing ? QString() : kIdleSymbol);
    // Enabled follows canSeparate alone, so while running the button shows "Separating…" and is
    // enabled or disabled as canSeparate says.
    m_primary->setEnabled(m_state->canSeparate());
    m_cancel->setTitle(text(TextId::cancelText, language));
    // The Cancel link is shown only while processing.
    m_cancel->setVisible(processing);
}
