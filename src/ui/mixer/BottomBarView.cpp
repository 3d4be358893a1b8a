// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/BottomBarView.h"

#include "app/AppState.h"
#include "model/LocalizedText.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolTextButton.h"

#include <QHBoxLayout>
#include <QPointer>
#include <algorithm>

namespace {
// All four buttons share this corner radius.
constexpr qreal kRadius = 8.0;
} // namespace

// The buttons start with empty labels, which refresh fills in the current language. Cancel starts
// hidden and shows only when AppState allows cancelling.
BottomBarView::BottomBarView(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_export(new SymbolTextButton(QStringLiteral("arrow.down.circle.fill"), 13, {},
          Fonts::system(12, QFont::DemiBold), Palette::textPrimary(), this))
    , m_exportStemFile(new SymbolTextButton(QStringLiteral("square.and.arrow.down"), 12, {},
          Fonts::system(12, QFont::Medium), Palette::textSecondary(), this))
    , m_openFolder(new SymbolTextButton(
          QStringLiteral("folder"), 12, {}, Fonts::system(12, QFont::Medium), Palette::textSecondary(), this))
    , m_cancel(new SymbolTextButton(QStringLiteral("xmark.circle.fill"), 12, {},
          Fonts::system(12, QFont::Medium), Palette::textSecondary(), this))
{
    m_export->setSpacing(6);
    m_export->setPadding(16, 9);
    m_export->setRadius(kRadius);
    m_exportStemFile->setSpacing(5);
    m_exportStemFile->setPadding(14, 9);
    m_exportStemFile->setRadius(kRadius);
    m_exportStemFile->setBorder(Palette::border(), 1.0);
    m_openFolder->setSpacing(5);
    m_openFolder->setPadding(14, 9);
    m_openFolder->setRadius(kRadius);
    m_openFolder->setBorder(Palette::border(), 1.0);
    m_cancel->setSpacing(5);
    m_cancel->setPadding(14, 9);
    m_cancel->setRadius(kRadius);
    m_cancel->setBorder(Palette::border(), 1.0);
    m_cancel->hide();
    // Cancel goes straight to AppState, while the two export buttons go through this view's
    // guards.
    connect(m_cancel, &QAbstractButton::clicked, m_state, &AppState::cancelExport);
    connect(m_export, &QAbstractButton::clicked, this, &BottomBarView::exportMix);
    connect(m_exportStemFile, &QAbstractButton::clicked, this, &BottomBarView::exportStemFile);
    connect(m_openFolder, &QAbstractButton::clicked, this, [this] { m_state->revealOutputFolder(); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);
    row->addWidget(m_export);
    row->addWidget(m_exportStemFile);
    row->addWidget(m_cancel);
    // Cancel sits between the stem file button and Open Folder. The stretch pushes all four to the
    // left.
    row->addWidget(m_openFolder);
    row->addStretch(1);

    // Every one of these signals re-runs refresh, which recomputes all button states from scratch.
    connect(m_state, &AppState::languageChanged, this, &BottomBarView::refresh);
    connect(m_state, &AppState::loadedTracksChanged, this, &BottomBarView::refresh);
    connect(m_state, &AppState::outputFolderChanged, this, &BottomBarView::refresh);
    connect(m_state, &AppState::playingWhileSeparatingChanged, this, &BottomBarView::refresh);
    connect(m_state, &AppState::exportProgressChanged, this, &BottomBarView::refresh);
    refresh();
}

void BottomBarView::exportMix()
{
    // These guards repeat the enabled checks, so a direct call is also ignored while an export
    // runs, with no tracks, or while stems are still being separated.
    if (isExporting() || m_state->loadedTracks().isEmpty() || m_state->isPlayingWhileSeparating())
        return;
    // The export is marked busy before awaiting, so a click during the save dialog is refused.
    setExporting(Export::mix);
    // The returned task is dropped; runExport carries on by itself.
    runExport(Export::mix);
}

void BottomBarView::exportStemFile()
{
    if (isExporting() || m_state->loadedTracks().isEmpty() || m_state->isPlayingWhileSeparating())
        return;
    setExporting(Export::stemFile);
    runExport(Export::stemFile);
}

// m_state is copied and self is guarded by QPointer because this view may be destroyed across the
// co_await. After resuming, only the locals are used, and m_exporting is reset only if the view
// still exists.
QCoro::Task<> BottomBarView::runExport(Export what)
{
    // The task is not kept: it finishes on its own, and the bar may be gone by then.
    QPointer<BottomBarView> self(this);
    AppState* state = m_state;
    // The exports report their own failures (the failed stage); the bar only needs to know they ended.
    if (what == Export::mix)
        co_await state->saveMix();
    else
        co_await state->saveStemFile();
    // Resetting to none re-enables both export buttons through refresh.
    if (self)
        self->setExporting(Export::none);
}

void BottomBarView::setExporting(Export what)
{
    // An unchanged value skips the refresh.
    if (what == m_exporting)
        return;
    m_exporting = what;
    refresh();
}

void BottomBarView::refresh()
{
    const Language language = m_state->language();
    // Stems still being separated are played, not exported: the exports wait for the end.
    const bool separating = m_state->isPlayingWhileSeparating();
    // hasTracks is false while separating, which greys and disables both export buttons. The
    // tooltip then explains the wait.
    const bool hasTracks = !m_state->loadedTracks().isEmpty() && !separating;
    const QString waitTip = separating ? text(TextId::exportAfterSeparationText, language) : QString();
    m_export->setToolTip(waitTip);
    m_exportStemFile->setToolTip(waitTip);
    // Busy only once the dialog was accepted and the file is being written.
    const bool writing = m_state->isExporting();
    // m_exporting is already set during the save dialog, so the busy symbol and text need both it
    // and AppState's isExporting.
    const bool mixExporting = m_exporting == Export::mix && writing;
    m_export->setSymbolName(mixExporting ? QStringLiteral("arrow.triangle.2.circlepath")
                                         : QStringLiteral("arrow.down.circle.fill"));
    m_export->setLabelText(text(mixExporting ? TextId::exportingMixText : TextId::exportMixText, language));
    m_export->setForeground(hasTracks ? Palette::textPrimary() : Palette::textTertiary());
    m_export->setFill(hasTracks ? Palette::accent() : Palette::raised());
    // The button is disabled while either export started here runs, not only the mix.
    m_export->setEnabled(hasTracks && !isExporting());

    const bool stemFileExporting = m_exporting == Export::stemFile && writing;
    m_exportStemFile->setSymbolName(stemFileExporting ? QStringLiteral("arrow.triangle.2.circlepath")
                                                      : QStringLiteral("square.and.arrow.down"));
    // Progress is clamped to 0..1 and shown as a whole percentage, truncated: 0.457 shows as 45.
    const double progress = std::clamp(m_state->exportProgress(), 0.0, 1.0);
    m_exportStemFile->setLabelText(stemFileExporting
            ? text(TextId::exportingStemFileText, language).arg(int(progress * 100.0))
            : text(TextId::exportStemFileText, language));
    m_exportStemFile->setEnabled(hasTracks && !isExporting());
    m_exportStemFile->setForeground(hasTracks ? Palette::textSecondary() : Palette::textTertiary());

    m_cancel->setLabelText(text(TextId::cancelText, language));
    // Visibility follows AppState's canCancelExport alone, not m_exporting.
    m_cancel->setVisible(m_state->canCancelExport());

    m_openFolder->setLabelText(text(TextId::openFolderText, language));
    // Open Folder depends only on whether an output folder is set, not on tracks or exports.
    m_openFolder->setEnabled(m_state->hasOutputFolder());
    m_openFolder->setForeground(
        m_state->hasOutputFolder() ? Palette::textSecondary() : Palette::textTertiary());
}
