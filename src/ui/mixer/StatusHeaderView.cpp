// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/StatusHeaderView.h"

#include "app/AppState.h"
#include "app/StageTitle.h"
#include "audio/AudioEngine.h"
#include "model/LocalizedText.h"
#include "separation/SeparationEngine.h"
#include "ui/components/ClampedLabel.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolButton.h"
#include "ui/components/VLProgressBar.h"
#include "ui/main/LinkButton.h"
#include "ui/mixer/StatusIndicator.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
// The minimum height is enforced here and reported by minimumSizeHint.
constexpr int kMinimumHeight = 60;
constexpr int kProgressWidth = 120;
// Below this the script has not reported real progress yet: sweep instead of a sliver.
constexpr double kDeterminateFrom = 0.01;
constexpr int kLogButtonBox = 24;
constexpr int kSubtitleLines = 8;

QColor statusColor(SeparationStage::Kind kind)
{
    using K = SeparationStage::Kind;
    // Failed, cancelled, complete and idle have their own colours; every other kind, such as the
    // running stages, uses the accent.
    switch (kind) {
    case K::complete:
        return Palette::accentTeal();
    case K::failed:
        return Palette::red();
    case K::cancelled:
        return Palette::textSecondary();
    case K::idle:
        return Palette::textTertiary();
    default:
        return Palette::accent();
    }
}
} // namespace

StatusHeaderView::StatusHeaderView(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_indicator(new StatusIndicator(this))
    , m_title(new ClampedLabel({}, Fonts::system(13, QFont::DemiBold), Palette::textPrimary(), this))
    , m_subtitle(new ClampedLabel({}, Fonts::system(11), Palette::textSecondary(), this))
    , m_progressColumn(new QWidget(this))
    , m_model(new ClampedLabel({}, Fonts::system(10), Palette::textTertiary(), m_progressColumn))
    , m_progress(new VLProgressBar(m_progressColumn))
    , m_revealExport(new LinkButton({}, Fonts::system(11, QFont::DemiBold), Palette::accent(), this))
    , m_logButton(new SymbolButton(QStringLiteral("doc.text"), 13, Palette::textSecondary(), this))
{
    // A failure says what to do next: it is shown whole, wrapped, not cut after a line.
    m_subtitle->setMaxLines(kSubtitleLines);
    m_title->setMaxLines(2);
    // Ignored width keeps long titles and subtitles from widening the header; they wrap within
    // their line limits instead.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The model name is right-aligned over the progress bar.
    m_model->setAlignment(Qt::AlignRight);
    m_progress->setColor(Palette::accent());
    m_progress->setFixedWidth(kProgressWidth);
    m_logButton->setBoxSize(QSize(kLogButtonBox, kLogButtonBox));
    m_logButton->setHoverFeedback(true);
    connect(m_logButton, &QAbstractButton::clicked, this, [this] { m_state->setShowLog(true); });
    // Hidden until there is an export notice; refresh decides after that.
    m_revealExport->hide();
    connect(m_revealExport, &QAbstractButton::clicked, this, [this] { m_state->revealExportFolder(); });

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);

    auto* progressLayout = new QVBoxLayout(m_progressColumn);
    progressLayout->setSpacing(4);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->addWidget(m_model, 0, Qt::AlignRight);
    progressLayout->addWidget(m_progress, 0, Qt::AlignRight);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);
    row->addWidget(m_indicator);
    row->addLayout(texts, 1);
    row->addWidget(m_progressColumn);
    row->addWidget(m_revealExport);
    row->addWidget(m_logButton);
    setMinimumHeight(kMinimumHeight);

    SeparationEngine* engine = m_state->separator();
    // Each signal whose value refresh reads is connected to it. A change in the log messages only
    // affects the log button.
    connect(engine, &SeparationEngine::stageChanged, this, &StatusHeaderView::refresh);
    connect(engine, &SeparationEngine::currentModelChanged, this, &StatusHeaderView::refresh);
    connect(engine, &SeparationEngine::progressValueChanged, this, &StatusHeaderView::refresh);
    connect(engine, &SeparationEngine::logMessagesChanged, this, &StatusHeaderView::refreshLogButton);
    connect(m_state, &AppState::languageChanged, this, &StatusHeaderView::refresh);
    connect(m_state, &AppState::loadedTracksChanged, this, &StatusHeaderView::refresh);
    connect(m_state, &AppState::playbackUnavailableReasonChanged, this, &StatusHeaderView::refresh);
    connect(m_state, &AppState::exportNoticeChanged, this, &StatusHeaderView::refresh);
    connect(m_state->audioEngine(), &AudioEngine::isWaitingForSeparationChanged, this,
        &StatusHeaderView::refresh);
    connect(m_state, &AppState::inputFileChanged, this, &StatusHeaderView::refresh);
    connect(m_state, &AppState::isProbingInputChanged, this, &StatusHeaderView::refresh);
    connect(m_state, &AppState::isOpeningStemFileChanged, this, &StatusHeaderView::refresh);
    refresh();
}

QString StatusHeaderView::title() const
{
    return m_title->text();
}

QString StatusHeaderView::subtitle() const
{
    return m_subtitle->text();
}

QStringList StatusHeaderView::subtitleLines() const
{
    return m_subtitle->shownLines();
}

QString StatusHeaderView::modelName() const
{
    // A model name that is hidden reports empty even when its label still holds text. The check is
    // relative to the header, so it works while the header itself is hidden.
    return m_model->isVisibleTo(this) ? m_model->text() : QString();
}

QSize StatusHeaderView::minimumSizeHint() const
{
    // The base class's width is kept, and the height is forced to the 60 px minimum.
    return QSize(QWidget::minimumSizeHint().width(), kMinimumHeight);
}

void StatusHeaderView::refresh()
{
    const SeparationEngine* engine = m_state->separator();
    const SeparationStage& stage = engine->stage();
    const int loaded = static_cast<int>(m_state->loadedTracks().size());
    const bool processing = m_state->isProcessing();

    const Language language = m_state->language();
    m_indicator->setState(statusColor(stage.kind()), processing);
    // StageTitle supplies the default texts. The branches below replace the title in order of
    // priority, and only the first that matches applies.
    QString title = StageTitle::title(stage, loaded > 0, language);
    QString subtitle = StageTitle::subtitle(stage, loaded);
    using K = SeparationStage::Kind;
    // Stems count as ready only when some are loaded and no separation is running, failed or
    // cancelled.
    const bool stemsReady = loaded > 0 && (stage.kind() == K::complete || stage.kind() == K::idle);
    const std::optional<AudioFileInfo>& input = m_state->inputFile();
    // Opening a stem file takes precedence over checking the input.
    if (stage.kind() == K::idle && m_state->isOpeningStemFile()) {
        title = text(TextId::stemFileLoadingText, language);
    } else if (stage.kind() == K::idle && m_state->isProbingInput()) {
        title = text(TextId::checkingFileText, language);
    } else if (stage.kind() == K::idle && loaded == 0 && input && !input->readable) {
        // Nothing is ready: the chosen file is no audio.
        title = text(TextId::notAudioText, language);
        subtitle = input->url.fileName();
    } else if (stemsReady && !m_state->isPlaybackAvailable()) {
        QString reason = m_state->playbackUnavailableReason();
        // This one engine reason is replaced with the localized text; any other reason is shown as
        // given.
        if (reason == QLatin1String("no audio device"))
            reason = text(TextId::noAudioDeviceText, language);
        title = text(TextId::playbackUnavailableText, language) + QStringLiteral(": ") + reason;
    } else if (stage.kind() == K::idle && loaded > 0 && m_state->hasStemFileLoaded()) {
        // Opened, not separated.
        title = text(TextId::stemFileOpenedText, language);
    }
    m_title->setText(title);
    // The tool tip carries the full title when two lines are not enough.
    m_title->setToolTip(title);
    const QString notice = m_state->exportNotice();
    // An export notice replaces the stage subtitle.
    if (!notice.isEmpty())
        subtitle = notice;
    // Playback caught up with the separation: it goes on by itself once more is separated.
    if (m_state->audioEngine()->isWaitingForSeparation())
        subtitle = text(TextId::waitingForSeparationText, language);
    m_subtitle->setText(subtitle);
    // An empty subtitle is hidden so it leaves no blank line under the title.
    m_subtitle->setVisible(!subtitle.isEmpty());
    // These texts are set again on every refresh, so a language change reaches them too.
    m_revealExport->setTitle(text(TextId::openFolderText, language));
    m_logButton->setToolTip(text(TextId::showLogText, language));
    m_logButton->setAccessibleName(text(TextId::showLogText, language));
    m_revealExport->setVisible(!notice.isEmpty());

    // The model name and progress bar show only while processing.
    m_progressColumn->setVisible(processing);
    m_model->setText(engine->currentModel());
    m_model->setVisible(!engine->currentModel().isEmpty());
    const double progress = engine->progressValue();
    // Below 0.01 the bar sweeps: 0.005 is shown as a sweep, and 0.4 as a bar filled to 40 %.
    m_progress->setIndeterminate(progress < kDeterminateFrom);
    // The progress value is passed on even while the bar sweeps.
    m_progress->setProgress(progress);
    refreshLogButton();
}

void StatusHeaderView::refreshLogButton()
{
    // The log button is active while processing or once any log message exists.
    const bool active = m_state->isProcessing() || m_state->separator()->logSize() > 0;
    // Brighter while there is something to read; both keep enough contrast to be found.
    m_logButton->setColor(active ? Palette::textPrimary() : Palette::textSecondary());
}
