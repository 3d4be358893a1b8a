// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/StemRowView.h"

#include "app/AppState.h"
#include "audio/AudioEngine.h"
#include "audio/PracticeControls.h"
#include "model/LocalizedText.h"
#include "model/StemHierarchy.h"
#include "separation/TrackFactory.h"
#include "ui/components/ClampedLabel.h"
#include "ui/components/Easing.h"
#include "ui/components/Fonts.h"
#include "ui/components/IconToggleButton.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolButton.h"
#include "ui/components/SymbolView.h"
#include "ui/components/VLSlider.h"
#include "ui/mixer/StemColorBar.h"
#include "ui/mixer/WaveformView.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kFadeMs = 150;
constexpr int kSliderWidth = 100;
constexpr int kPercentWidth = 32;
constexpr int kNameColumnMinimum = 90;
// Small icon buttons get a box big enough to aim at.
constexpr int kIconButtonBox = 24;
// Names beyond this give way to the waveform.
constexpr int kNameColumnMaximum = 150;
// As the stem selector indents its sub-stems.
constexpr int kSubStemIndent = 14;

QColor colorOf(const StemCategory& category)
{
    return QColor::fromRgbF(static_cast<float>(category.colorRed), static_cast<float>(category.colorGreen),
        static_cast<float>(category.colorBlue));
}
} // namespace

StemRowView::StemRowView(AppState* state, StemTrackPtr track, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_track(std::move(track))
    , m_isSubRow(!StemHierarchy::loadedParent(*m_track, state->loadedTracks()).isEmpty())
    , m_name(new ClampedLabel({}, Fonts::system(12, QFont::DemiBold), Palette::textPrimary(), this))
    , m_volume(new VLSlider(this))
    , m_percent(new ClampedLabel({}, Fonts::monospaced(10), Palette::textSecondary(), this))
    , m_mute(new IconToggleButton(QStringLiteral("M"), Palette::orange(), this))
    , m_solo(new IconToggleButton(QStringLiteral("S"), Palette::accentTeal(), this))
    , m_export(new SymbolButton(QStringLiteral("square.and.arrow.down"), 12, Palette::textSecondary(), this))
    , m_waveform(new WaveformView(colorOf(m_track->category()), this))
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
{
    const StemCategory& category = m_track->category();
    const QColor color = colorOf(category);

    auto* symbol = new SymbolView(category.icon, 14, color, this);
    symbol->setBoxSize(QSize(20, 20));
    auto* fileName = new ClampedLabel(
        QFileInfo(m_track->fileURL().path()).fileName(), Fonts::system(10), Palette::textSecondary(), this);
    auto* names = new QWidget(this);
    m_names = names;
    m_fileName = fileName;
    names->setMinimumWidth(kNameColumnMinimum);
    names->setMaximumWidth(kNameColumnMaximum);
    names->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    fileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_name->setParent(names);
    fileName->setParent(names);
    auto* nameColumn = new QVBoxLayout(names);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(2);
    nameColumn->addWidget(m_name);
    nameColumn->addWidget(fileName);

    m_volume->setRange(0.0, 1.0);
    m_volume->setFillColor(color);
    m_volume->setTrackWidth(kSliderWidth);
    m_percent->setAlignment(Qt::AlignRight);
    m_percent->setFixedWidth(kPercentWidth);
    m_export->setAccessibleName(QStringLiteral("Export"));
    m_export->setBoxSize(QSize(kIconButtonBox, kIconButtonBox));
    m_export->setHoverFeedback(true);

    // What fades when the stem cannot be heard: everything but its buttons, which stay as
    // clear as any other control (they are how it is brought back).
    auto* body = new QWidget(this);
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(12);
    // A sub-stem sits under its parent, indented as in the stem selector.
    if (m_isSubRow)
        bodyRow->addSpacing(kSubStemIndent);
    bodyRow->addWidget(new StemColorBar(color, body));
    bodyRow->addWidget(symbol);
    bodyRow->addWidget(names, 1);
    bodyRow->addWidget(m_waveform, 3);
    bodyRow->addWidget(m_volume);
    bodyRow->addWidget(m_percent);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(12);
    row->addWidget(body, 1);
    row->addWidget(m_mute);
    row->addWidget(m_solo);
    row->addWidget(m_export);

    m_opacity->setOpacity(1.0);
    body->setGraphicsEffect(m_opacity);
    m_fade->setDuration(kFadeMs);
    m_fade->setEasingCurve(Easing::easeInOut());

    // The controls write the track; the track's signals bring every view of it up to date.
    connect(m_volume, &VLSlider::valueEdited, this, [this](double volume) {
        m_track->setVolume(volume);
        m_state->applyTrackVolume(m_track);
    });
    connect(m_mute, &QAbstractButton::clicked, this, [this](bool muted) {
        m_track->setMuted(muted);
        m_state->audioEngine()->updateMix(m_state->loadedTracks());
    });
    connect(m_solo, &QAbstractButton::clicked, this, [this](bool soloed) {
        m_track->setSoloed(soloed);
        m_state->audioEngine()->updateMix(m_state->loadedTracks());
    });
    connect(m_export, &QAbstractButton::clicked, this, [this] { m_state->exportStem(m_track); });

    StemTrack* t = m_track.get();
    connect(t, &StemTrack::volumeChanged, this, &StemRowView::refreshVolume);
    connect(t, &StemTrack::isMutedChanged, this, &StemRowView::refreshToggles);
    connect(t, &StemTrack::isSoloedChanged, this, &StemRowView::refreshToggles);
    connect(t, &StemTrack::displayNameChanged, this, &StemRowView::refreshName);
    connect(m_state, &AppState::languageChanged, this, &StemRowView::refreshName);
    connect(m_state, &AppState::playingWhileSeparatingChanged, this, &StemRowView::refreshExport);
    // Any other stem's solo decides whether this one is heard.
    for (const StemTrackPtr& other : m_state->loadedTracks()) {
        if (other != m_track)
            connect(other.get(), &StemTrack::isSoloedChanged, this, &StemRowView::refreshOpacity);
    }

    AudioEngine* engine = m_state->audioEngine();
    connect(engine, &AudioEngine::envelopesChanged, this, &StemRowView::refreshWaveform);
    connect(engine, &AudioEngine::currentTimeChanged, this, &StemRowView::refreshWaveformPosition);
    connect(engine->practice(), &PracticeControls::loopChanged, this, &StemRowView::refreshWaveformPosition);
    connect(m_waveform, &WaveformView::seekRequested, engine,
        [engine](double fraction) { engine->seek(fraction * engine->totalDuration()); });

    refreshName();
    refreshWaveform();
    refreshVolume();
    refreshToggles();
    m_fade->stop();
    m_opacity->setOpacity(m_targetOpacity);
}

void StemRowView::refreshExport()
{
    // The stem's file is in place only once the separation has finished.
    const bool separating = m_state->isPlayingWhileSeparating();
    m_export->setEnabled(!separating);
    m_export->setToolTip(separating
            ? text(TextId::exportAfterSeparationText, m_state->language())
            : text(TextId::exportStemToolTipText, m_state->language()).arg(m_name->text()));
}

QString StemRowView::name() const
{
    return m_name->text();
}

void StemRowView::refreshName()
{
    // A stem of the catalogue is named as the stem selector names it, in the window's language;
    // a name of its own (a stem file's slot names, an unknown stem) is shown as it is.
    const QString name = TrackFactory::shownName(*m_track, m_state->language());
    m_name->setText(name);
    // The column is as wide as its texts need (up to its maximum), so no name is cut; the
    // panel then gives every row the widest row's column, so the waveforms line up in time.
    m_names->setMinimumWidth(nameColumnWidth() - (m_isSubRow ? kSubStemIndent : 0));
    Q_EMIT nameColumnWidthChanged();
    refreshExport();
    m_mute->setToolTip(text(TextId::muteText, m_state->language()));
    m_solo->setToolTip(text(TextId::soloText, m_state->language()));
    m_volume->setAccessibleName(text(TextId::volumeText, m_state->language()));
}

int StemRowView::nameColumnWidth() const
{
    const int wanted = std::max(m_name->sizeHint().width(), m_fileName->sizeHint().width());
    return std::clamp(wanted, kNameColumnMinimum, kNameColumnMaximum) + (m_isSubRow ? kSubStemIndent : 0);
}

void StemRowView::setNameColumnWidth(int width)
{
    // A sub-stem's column starts further in by its indent and is that much narrower.
    m_names->setFixedWidth(m_isSubRow ? width - kSubStemIndent : width);
}

QString StemRowView::percentText() const
{
    return m_percent->text();
}

void StemRowView::refreshVolume()
{
    const double volume = m_track->volume();
    m_volume->setValue(volume);
    // Truncated to a whole percent; the small allowance keeps 0.29 (stored as 0.28999…) at 29 %.
    const double percent = std::floor(volume * 100.0 + 1e-9);
    m_percent->setText(QString::number(std::isfinite(percent) ? percent : 0.0, 'f', 0) + QLatin1Char('%'));
}

void StemRowView::refreshToggles()
{
    m_mute->setActive(m_track->isMuted());
    m_solo->setActive(m_track->isSoloed());
    refreshOpacity();
}

void StemRowView::refreshOpacity()
{
    bool anySoloed = false;
    for (const StemTrackPtr& t : m_state->loadedTracks())
        anySoloed = anySoloed || t->isSoloed();
    const bool audible = !m_track->isMuted() && (!anySoloed || m_track->isSoloed());
    const qreal target = audible ? 1.0 : kInaudibleOpacity;
    if (target == m_targetOpacity)
        return;
    m_targetOpacity = target;
    m_fade->stop();
    if (isVisible()) {
        m_fade->setStartValue(m_opacity->opacity());
        m_fade->setEndValue(target);
        m_fade->start();
    } else {
        m_opacity->setOpacity(target);
    }
}

void StemRowView::refreshWaveform()
{
    const AudioEngine* engine = m_state->audioEngine();
    m_waveform->setEnvelope(engine->envelope(m_track->id()), engine->totalDuration());
    refreshWaveformPosition();
}

void StemRowView::refreshWaveformPosition()
{
    const AudioEngine* engine = m_state->audioEngine();
    const PracticeControls* practice = engine->practice();
    const double total = engine->totalDuration();
    m_waveform->setPlayedFraction(total > 0.0 ? engine->currentTime() / total : 0.0);
    if (total > 0.0 && practice->hasLoop())
        m_waveform->setLoop(
            practice->loopStart() / total, practice->loopEnd() / total, practice->isLoopEnabled());
    else
        m_waveform->setLoop(0.0, 0.0, false);
}
