// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/TransportView.h"

#include "audio/AudioEngine.h"
#include "audio/PracticeControls.h"
#include "ui/components/ClampedLabel.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolButton.h"
#include "ui/components/TimeText.h"
#include "ui/mixer/OverviewView.h"
#include "ui/mixer/PracticeBarView.h"
#include "ui/mixer/SeekBarView.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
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
    m_play->setCircle(36, Palette::raised());
    m_play->setDisabledColor(Palette::textTertiary());
    m_play->setToolTip(QStringLiteral("Play / Pause (Space)"));
    m_play->setAccessibleName(QStringLiteral("Play"));
    m_stop->setCircle(28, Palette::surface(), Palette::border(), 0.5);
    m_stop->setDisabledColor(Palette::textTertiary());
    m_stop->setToolTip(QStringLiteral("Stop"));
    m_stop->setAccessibleName(QStringLiteral("Stop"));
    connect(m_play, &QAbstractButton::clicked, this, &TransportView::togglePlayback);
    connect(m_stop, &QAbstractButton::clicked, m_engine, &AudioEngine::stop);

    // The space bar plays and pauses anywhere in the window (text fields keep their spaces).
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, &TransportView::togglePlayback);

    auto* slash = new ClampedLabel(QStringLiteral("/"), Fonts::system(12), Palette::textTertiary(), this);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kSeekBarOverhang, 0, kSeekBarOverhang, 0);
    row->setSpacing(16);
    row->addWidget(m_play);
    row->addWidget(m_stop);
    row->addSpacing(8);
    row->addWidget(m_practiceBar);
    row->addStretch(1);
    row->addWidget(m_position);
    row->addWidget(slash);
    row->addWidget(m_duration);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(
        kSidePadding - kSeekBarOverhang, kVerticalPadding, kSidePadding - kSeekBarOverhang, kVerticalPadding);
    column->setSpacing(10);
    column->addLayout(row);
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
    connect(m_overview, &OverviewView::seekRequested, this,
        [this](double fraction) { m_engine->seek(fraction * m_engine->totalDuration()); });
    connect(m_overview, &OverviewView::loopSelected, this, [this](double start, double end) {
        const double total = m_engine->totalDuration();
        m_engine->practice()->setLoop(start * total, end * total);
    });
    refreshOverview();
    refresh();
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
    if (!available)
        m_engine->stop();
    refresh();
}

void TransportView::togglePlayback()
{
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
    m_overview->setPlayedFraction(total > 0.0 ? m_engine->currentTime() / total : 0.0);
    if (total > 0.0 && practice->hasLoop())
        m_overview->setLoop(
            practice->loopStart() / total, practice->loopEnd() / total, practice->isLoopEnabled());
    else
        m_overview->setLoop(0.0, 0.0, false);
}

void TransportView::refresh()
{
    const bool loaded = m_engine->isLoaded() && m_playbackAvailable;
    const bool playing = m_engine->isPlaying();
    m_play->setEnabled(loaded);
    m_stop->setEnabled(loaded);
    m_overview->setEnabled(loaded);
    m_play->setSymbolName(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_play->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    refreshTimes();
}

void TransportView::refreshTimes()
{
    const double total = m_engine->totalDuration();
    const double position = m_seekBar->isSeeking() ? m_seekBar->seekValue() * total : m_engine->currentTime();
    m_position->setText(timeText(position));
    m_duration->setText(timeText(total));
}
