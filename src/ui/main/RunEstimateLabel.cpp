// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/RunEstimateLabel.h"

#include "app/AppState.h"
#include "model/SeparationRequest.h"
#include "separation/ModelStore.h"
#include "separation/RunEstimate.h"
#include "separation/SeparationEngine.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"

RunEstimateLabel::RunEstimateLabel(AppState* state, QWidget* parent)
    : QLabel(parent)
    , m_state(state)
{
    setFont(Fonts::system(11));
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, Palette::textSecondary());
    setPalette(colors);
    setAlignment(Qt::AlignHCenter);
    setWordWrap(true);
    // Any of these five changes can alter whether the estimate shows or what it says, so each one
    // re-runs refresh. The direct call below sets the first state before any signal fires.
    for (auto signal :
        {&AppState::engineChanged, &AppState::inputFileChanged, &AppState::selectedCategoryIDsChanged,
            &AppState::languageChanged, &AppState::canSeparateChanged})
        connect(m_state, signal, this, &RunEstimateLabel::refresh);
    refresh();
}

void RunEstimateLabel::refresh()
{
    SeparationEngine* engine = m_state->separator();
    // The label shows only with an input file, no run in progress, the built-in engine and at
    // least one selected category. If any condition fails, the label is hidden and the estimate
    // work is skipped.
    const bool shown = m_state->inputFile() && !m_state->isProcessing()
        && engine->engineKind() == SeparationEngineKind::builtIn && !m_state->selectedCategoryIDs().isEmpty();
    setVisible(shown);
    if (!shown)
        return;
    // The selected IDs go through SeparationRequest::categoriesFor, and only the ids of the
    // categories it returns are passed on. The estimate is therefore built from that list, not
    // from the raw selection.
    QStringList stems;
    for (const StemCategory& category : SeparationRequest::categoriesFor(m_state->selectedCategoryIDs()))
        stems.append(category.id);
    // The estimate combines the stem ids, the engine's recipe choice, the song's duration in
    // seconds and the model store in the engine's models directory. Its text is then rendered in
    // the current language.
    const RunEstimate estimate
        = RunEstimate::make(stems, engine->recipeChoice(), m_state->inputFile()->durationSeconds,
            ModelStore::forCurrentUser(engine->environment().modelsDirectory));
    setText(estimate.text(m_state->language()));
}
