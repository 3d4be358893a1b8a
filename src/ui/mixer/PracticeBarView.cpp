// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/PracticeBarView.h"

#include "audio/AudioEngine.h"
#include "audio/PracticeControls.h"
#include "model/LocalizedText.h"
#include "ui/components/ClampedLabel.h"
#include "ui/components/Fonts.h"
#include "ui/components/IconToggleButton.h"
#include "ui/components/Palette.h"
#include "ui/components/VLStepper.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <algorithm>
#include <cmath>

namespace {
QString percentText(int percent)
{
    // For example, 85 becomes "85%".
    return QString::number(percent) + QLatin1Char('%');
}

// Loops are often shorter than a few seconds: tenths show where they sit.
QString loopTimeText(double seconds)
{
    // Negative times are shown as zero. Worked: 75.46 s gives 755 tenths, so 755 / 600 = 1 minute,
    // (755 / 10) % 60 = 15 seconds, 755 % 10 = 5, which reads "1:15.5".
    const auto tenths = std::llround(std::max(seconds, 0.0) * 10.0);
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg((tenths / 10) % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

QString semitoneText(int semitones)
{
    // A real minus sign, and a plus for raised keys, as musicians write transpositions.
    if (semitones > 0)
        return QStringLiteral("+%1").arg(semitones);
    if (semitones < 0)
        return QStringLiteral("\u2212%1").arg(-semitones);
    // Zero carries no sign.
    return QStringLiteral("0");
}
} // namespace

// The steppers are built with English captions; setLanguage below sets the tool tips and the loop
// button's width. Speed runs 50 to 150 in steps of 5 from 100.
PracticeBarView::PracticeBarView(AudioEngine* engine, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_speed(new VLStepper(text(TextId::speedText, Language::english), 50, 150, 5, 100, percentText, this))
    , m_transpose(new VLStepper(text(TextId::pitchText, Language::english),
          PracticeControls::kMinimumSemitones, PracticeControls::kMaximumSemitones, 1, 0, semitoneText, this))
    , m_loop(
          new IconToggleButton(text(TextId::loopButtonText, Language::english), Palette::accentTeal(), this))
    , m_loopRange(new ClampedLabel({}, Fonts::monospaced(10), Palette::textSecondary(), this))
{
    // The range text is always shown whole, never cut short with an ellipsis.
    m_loopRange->setElidable(false);
    setLanguage(Language::english);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_speed);
    row->addWidget(m_transpose);
    row->addWidget(m_loop);
    row->addWidget(m_loopRange);

    PracticeControls* practice = m_engine->practice();
    // The stepper works in percent and the engine in factors: 85 becomes a tempo of 0.85.
    connect(m_speed, &VLStepper::valueEdited, practice,
        [practice](int percent) { practice->setTempo(percent / 100.0); });
    connect(m_transpose, &VLStepper::valueEdited, practice, &PracticeControls::setSemitones);
    connect(m_loop, &QAbstractButton::clicked, this, [this](bool on) {
        // Switched on without a range, the loop takes the whole song, ready for "[" and "]".
        PracticeControls* controls = m_engine->practice();
        // A loop that already has a range is only switched on or off, so its marks are kept.
        if (on && !controls->hasLoop())
            controls->setLoop(0.0, m_engine->totalDuration());
        else
            controls->setLoopEnabled(on);
        refresh();
    });

    auto shortcut = [this](const QKeySequence& keys, void (PracticeBarView::*action)()) {
        auto* key = new QShortcut(keys, this);
        // Window context lets the keys act anywhere in the window, not only when this bar has
        // focus.
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::Key_BracketLeft), &PracticeBarView::markLoopStart);
    shortcut(QKeySequence(Qt::Key_BracketRight), &PracticeBarView::markLoopEnd);
    shortcut(QKeySequence(Qt::Key_L), &PracticeBarView::toggleLoop);
    shortcut(QKeySequence(Qt::Key_Escape), &PracticeBarView::clearLoop);

    connect(practice, &PracticeControls::tempoChanged, this, &PracticeBarView::refresh);
    connect(practice, &PracticeControls::semitonesChanged, this, &PracticeBarView::refresh);
    connect(practice, &PracticeControls::loopChanged, this, &PracticeBarView::refresh);
    connect(m_engine, &AudioEngine::isLoadedChanged, this, &PracticeBarView::refresh);
    // The first refresh fills the controls, since the signals above fire only on later changes.
    refresh();
}

void PracticeBarView::setLanguage(Language language)
{
    m_speed->setCaption(text(TextId::speedText, language));
    m_speed->setToolTip(text(TextId::speedHelpText, language));
    m_transpose->setCaption(text(TextId::pitchText, language));
    m_transpose->setToolTip(text(TextId::pitchHelpText, language));
    const QString label = text(TextId::loopButtonText, language);
    m_loop->setText(label);
    // Wide enough for the word, with the margin "LOOP" has.
    m_loop->setFixedWidth(std::max(44, QFontMetrics(m_loop->labelFont()).horizontalAdvance(label) + 16));
    m_loop->setAccessibleName(text(TextId::loopText, language));
    m_loop->setToolTip(text(TextId::loopHelpText, language));
}

QString PracticeBarView::loopText() const
{
    return m_loopRange->text();
}

double PracticeBarView::playPosition() const
{
    return m_engine->currentTime();
}

void PracticeBarView::markLoopStart()
{
    // With nothing loaded the marks are ignored; clearLoop below acts regardless.
    if (m_engine->isLoaded())
        m_engine->practice()->setLoopStart(playPosition());
}

void PracticeBarView::markLoopEnd()
{
    if (m_engine->isLoaded())
        m_engine->practice()->setLoopEnd(playPosition());
}

void PracticeBarView::toggleLoop()
{
    if (m_engine->isLoaded())
        m_engine->practice()->toggleLoop();
}

void PracticeBarView::clearLoop()
{
    m_engine->practice()->clearLoop();
}

void PracticeBarView::refresh()
{
    const PracticeControls* practice = m_engine->practice();
    // The controls are disabled while nothing is loaded, but their values are still taken from the
    // practice controls.
    const bool loaded = m_engine->isLoaded();
    m_speed->setEnabled(loaded);
    m_transpose->setEnabled(loaded);
    m_loop->setEnabled(loaded);
    // Rounding keeps a tempo such as 0.849999 showing 85 rather than 84.
    m_speed->setValue(int(std::lround(practice->tempo() * 100.0)));
    m_transpose->setValue(practice->semitones());
    m_loop->setActive(practice->isLoopEnabled());
    // The range is joined with an en dash; without a loop the text is empty, which loopText
    // reports.
    m_loopRange->setText(practice->hasLoop() ? loopTimeText(practice->loopStart()) + QStringLiteral("\u2013")
                + loopTimeText(practice->loopEnd())
                                             : QString());
    // A range that exists but is switched off is still shown, in the dimmer tertiary colour.
    m_loopRange->setColor(practice->isLoopEnabled() ? Palette::accentTeal() : Palette::textTertiary());
}
