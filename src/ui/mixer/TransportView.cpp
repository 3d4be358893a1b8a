// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/TransportView.h"

#include "audio/AudioEngine.h"
#include "audio/PracticeControls.h"
#include "model/LocalizedText.h"
#include "ui/components/ClampedLabel.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolButton.h"
#include "ui/components/TimeText.h"
#include "ui/mixer/OverviewView.h"
#include "ui/mixer/PracticeBarView.h"
#include "ui/mixer/SeekBarView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The outer column's side margin is 20 − 7 = 13. The rows add 7 more, so the buttons and times sit
// 20 in, as does the seek bar's inset track.
constexpr int kSidePadding = 20;
constexpr int kVerticalPadding = 14;
// The seek bar draws its track inset by half its largest knob; it sits that much further out.
constexpr int kSeekBarOverhang = 7;
} // namespace

TransportView::TransportView(AudioEngine* engine, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_play(new SymbolButton(QStringLiteral("play.fill"), 22, Palette::textPrimary(), this))
    , m_stop(new SymbolButton(QStringLiteral("stop.fill"), 14, Palette::textSecondary(), this))
    , m_position(new ClampedLabel(
          QStringLiteral("0:00"), Fonts::monospaced(13, QFont::Medium), Palette::textPrimary(), this))
    , m_duration(new ClampedLabel(QStringLiteral("0:00"), Fonts::system(12), Palette::textSecondary(), this))
    , m_seekBar(new SeekBarView(engine, this))
    , m_overview(new OverviewView(this))
    , m_practiceBar(new PracticeBarView(engine, this))
{
    // The play button gets a 36-point raised circle; stop gets a smaller 28-point surface circle
    // with a 0.5 border.
    m_play->setCircle(36, Palette::raised());
    m_play->setDisabledColor(Palette::textTertiary());
    m_stop->setCircle(28, Palette::surface(), Palette::border(), 0.5);
    m_stop->setDisabledColor(Palette::textTertiary());
    connect(m_play, &QAbstractButton::clicked, this, &TransportView::togglePlayback);
    connect(m_stop, &QAbstractButton::clicked, m_engine, &AudioEngine::stop);

    // The space bar plays and pauses anywhere in the window (text fields keep their spaces).
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // WindowShortcut makes the key fire wherever focus is inside this window, not only on the
    // view.
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, &TransportView::togglePlayback);

    auto* slash = new ClampedLabel(QStringLiteral("/"), Fonts::system(12), Palette::textTertiary(), this);
    // Times are read whole or not at all.
    for (ClampedLabel* label : {m_position, slash, m_duration})
        label->setElidable(false);
    // The row has no parent here; it is owned once it is added to the column below.
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(kSeekBarOverhang, 0, kSeekBarOverhang, 0);
    m_row->setSpacing(16);
    m_row->addWidget(m_play);
    m_row->addWidget(m_stop);
    // The row's order is play, stop, this spacing, then the practice bar at index 3.
    // placePracticeBar relies on that index, and it also counts this 8 itself.
    m_row->addSpacing(8);
    m_row->addWidget(m_practiceBar);
    m_row->addStretch(1);
    m_row->addWidget(m_position);
    m_row->addWidget(slash);
    m_row->addWidget(m_duration);
    m_practiceRow = new QHBoxLayout;
    m_practiceRow->setContentsMargins(kSeekBarOverhang, 0, kSeekBarOverhang, 0);
    // Until the bar is moved here, this row holds only a stretch; the bar is inserted before it,
    // so it sits at the left.
    m_practiceRow->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(
        kSidePadding - kSeekBarOverhang, kVerticalPadding, kSidePadding - kSeekBarOverhang, kVerticalPadding);
    column->setSpacing(10);
    column->addLayout(m_row);
    column->addLayout(m_practiceRow);
    // The practice bar's width changes with its language and its loop range.
    m_practiceBar->installEventFilter(this);
    // The overview sits right on the seek bar it belongs to.
    auto* bar = new QVBoxLayout;
    bar->setSpacing(0);
    bar->addWidget(m_overview);
    bar->addWidget(m_seekBar);
    column->addLayout(bar);

    connect(m_engine, &AudioEngine::isPlayingChanged, this, &TransportView::refresh);
    connect(m_engine, &AudioEngine::isLoadedChanged, this, &TransportView::refresh);
    connect(m_engine, &AudioEngine::currentTimeChanged, this, &TransportView::refreshTimes);
    connect(m_engine, &AudioEngine::totalDurationChanged, this, &TransportView::refreshTimes);
    connect(m_seekBar, &SeekBarView::seekChanged, this, &TransportView::refreshTimes);

    connect(m_engine, &AudioEngine::envelopesChanged, this, &TransportView::refreshOverview);
    connect(m_engine, &AudioEngine::currentTimeChanged, this, &TransportView::refreshOverviewPosition);
    connect(
        m_engine->practice(), &PracticeControls::loopChanged, this, &TransportView::refreshOverviewPosition);
    // The overview reports fractions; these are scaled to seconds. For example, 0.5 of a 180 s
    // song seeks to 90 s.
    connect(m_overview, &OverviewView::seekRequested, this,
        [this](double fraction) { m_engine->seek(fraction * m_engine->totalDuration()); });
    connect(m_overview, &OverviewView::loopSelected, this, [this](double start, double end) {
        const double total = m_engine->totalDuration();
        // A selection from 0.25 to 0.5 of a 200 s song becomes a loop from 50 s to 100 s.
        m_engine->practice()->setLoop(start * total, end * total);
    });
    refreshOverview();
    // English is the starting language until a caller sets another. setLanguage also runs refresh.
    setLanguage(Language::english);
    refresh();
}

void TransportView::setLanguage(Language language)
{
    m_language = language;
    m_play->setToolTip(text(TextId::playPauseHelpText, language));
    m_stop->setToolTip(text(TextId::stopText, language));
    m_stop->setAccessibleName(text(TextId::stopText, language));
    m_overview->setToolTip(text(TextId::overviewHelpText, language));
    m_practiceBar->setLanguage(language);
    refresh();
}

bool TransportView::practiceOnOwnRow() const
{
    // The bar's placement is read from which layout holds it, so no separate flag can drift out of
    // step.
    return m_practiceRow->indexOf(m_practiceBar) >= 0;
}

void TransportView::placePracticeBar()
{
    // What one row needs: both buttons, the practice bar and the times at their full widths.
    const int spacing = m_row->spacing();
    // The 8 stands for the spacing item added before the practice bar, which has no widget and so
    // is skipped by the loop.
    int needed = m_row->contentsMargins().left() + m_row->contentsMargins().right() + 8;
    int items = 0;
    for (int i = 0; i < m_row->count(); ++i) {
        QWidget* w = m_row->itemAt(i)->widget();
        if (w && w != m_practiceBar) {
            // Each widget counts at the larger of its preferred and minimum widths; the stretch
            // and spacer items have no widget and are skipped.
            needed += std::max(w->sizeHint().width(), w->minimumSizeHint().width());
            ++items;
        }
    }
    // The +1 is for the practice bar. With play, stop and the three time labels, that makes six
    // gaps of 16, which is 96.
    needed += m_practiceBar->sizeHint().width() + spacing * (items + 1);
    const QMargins margins = layout()->contentsMargins();
    // The check is made against the width inside the outer column's margins, where both rows live.
    const bool fits = width() - margins.left() - margins.right() >= needed;
    // It returns when the bar is already where it belongs: in the row when it fits, on its own row
    // when it does not.
    if (fits == !practiceOnOwnRow())
        return;
    if (fits) {
        m_practiceRow->removeWidget(m_practiceBar);
        // Index 3 puts the bar back after play, stop and the 8-point spacing.
        m_row->insertWidget(3, m_practiceBar);
    } else {
        m_row->removeWidget(m_practiceBar);
        // Index 0 places the bar before the practice row's stretch.
        m_practiceRow->insertWidget(0, m_practiceBar);
    }
}

void TransportView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize is done before the check, so width() is already the new width.
    placePracticeBar();
}

bool TransportView::eventFilter(QObject* watched, QEvent* event)
{
    // The practice bar posts a LayoutRequest when its size hint changes, so the fit is checked
    // again without a resize.
    if (watched == m_practiceBar && event->type() == QEvent::LayoutRequest)
        placePracticeBar();
    // The base result is returned, so the practice bar still receives the event.
    return QWidget::eventFilter(watched, event);
}

QString TransportView::positionText() const
{
    return m_position->text();
}

QString TransportView::durationText() const
{
    return m_duration->text();
}

void TransportView::setPlaybackAvailable(bool available)
{
    if (available == m_playbackAvailable)
        return;
    m_playbackAvailable = available;
    // Playback in progress is stopped once it becomes unavailable, so no sound carries on that the
    // buttons can no longer control.
    if (!available)
        m_engine->stop();
    refresh();
}

void TransportView::togglePlayback()
{
    // The space bar reaches this too, so the same conditions as the disabled buttons are checked
    // here.
    if (!m_engine->isLoaded() || !m_playbackAvailable)
        return;
    if (m_engine->isPlaying())
        m_engine->pause();
    else
        m_engine->play();
}

void TransportView::refreshOverview()
{
    // The song as it was separated: every stem at full volume, whatever the mixer's settings.
    std::vector<OverviewView::Stem> stems;
    // Stems appear in the engine's order; an ID with no envelope yet is left out.
    for (const QUuid& id : m_engine->orderedIDs()) {
        if (PeakEnvelopePtr envelope = m_engine->envelope(id))
            stems.push_back({std::move(envelope), 1.0f});
    }
    m_overview->setStems(std::move(stems), m_engine->totalDuration());
    refreshOverviewPosition();
}

void TransportView::refreshOverviewPosition()
{
    const double total = m_engine->totalDuration();
    const PracticeControls* practice = m_engine->practice();
    // A zero duration gives 0 rather than dividing by zero.
    m_overview->setPlayedFraction(total > 0.0 ? m_engine->currentTime() / total : 0.0);
    // A loop is drawn only for a positive duration and an existing loop; otherwise it is cleared.
    if (total > 0.0 && practice->hasLoop())
        m_overview->setLoop(
            practice->loopStart() / total, practice->loopEnd() / total, practice->isLoopEnabled());
    else
        m_overview->setLoop(0.0, 0.0, false);
}

void TransportView::refresh()
{
    // Play and stop also need playback to be available, while the overview needs only a loaded
    // engine.
    const bool loaded = m_engine->isLoaded() && m_playbackAvailable;
    const bool playing = m_engine->isPlaying();
    m_play->setEnabled(loaded);
    m_stop->setEnabled(loaded);
    // Seeking and marking a loop need no sound device, as on the seek bar and the rows.
    m_overview->setEnabled(m_engine->isLoaded());
    // The button shows pause while playing and play otherwise, and its accessible name follows.
    m_play->setSymbolName(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_play->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    refreshTimes();
}

void TransportView::refreshTimes()
{
    const double total = m_engine->totalDuration();
    // While the seek bar is dragged, its position is shown rather than the engine's. A seek value
    // of 0.5 on 180 s shows 1:30 before the engine moves.
    const double position = m_seekBar->isSeeking() ? m_seekBar->seekValue() * total : m_engine->currentTime();
    m_position->setText(timeText(position));
    m_duration->setText(timeText(total));
}
