// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/FileDropZoneView.h"

#include "app/AppState.h"
#include "model/LocalizedText.h"
#include "ui/components/ClampedLabel.h"
#include "ui/components/Easing.h"
#include "ui/components/Fonts.h"
#include "ui/components/OutlinedBox.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolButton.h"
#include "ui/components/SymbolView.h"
#include "ui/main/FileDrop.h"
#include "ui/main/LinkButton.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
// Corner radius and outline pen width for OutlinedBox::paint; paintEvent divides the dash lengths
// by kOutlineWidth, so it must stay above zero.
constexpr qreal kRadius = 10.0;
constexpr qreal kOutlineWidth = 1.5;
// Length of one height ease between kEmptyHeight and kLoadedHeight, in milliseconds.
constexpr int kAnimationMs = 150;
// Placed between the upper-cased format and the duration text in detailText.
const QString kDetailSeparator = QStringLiteral(" · ");
} // namespace

// Builds both layers into one stacked layout, wires the state's signals, then runs each refresh
// once so the zone starts out matching the state's file, language and processing. If a file is
// already loaded, refreshFile sees m_hasFile change from false and calls moveToHeight; the widget
// is not visible yet, so the height is set at once rather than animated.
FileDropZoneView::FileDropZoneView(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    // Without this, Qt sends no drag events to the zone, and none of the drag handlers below run.
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The prompt layer is added first and the loaded layer second; refreshFile picks between them
    // by widget, not by index.
    m_layers = new QStackedLayout(this);
    m_emptyContent = makeEmptyContent();
    m_loadedContent = makeLoadedContent();
    m_layers->addWidget(m_emptyContent);
    m_layers->addWidget(m_loadedContent);

    // Each animated value goes to setFixedHeight, so the surrounding layout reflows frame by frame
    // as the zone grows or shrinks.
    m_heightAnimation = new QVariantAnimation(this);
    m_heightAnimation->setDuration(kAnimationMs);
    m_heightAnimation->setEasingCurve(Easing::easeInOut());
    connect(m_heightAnimation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setFixedHeight(value.toInt()); });

    // The refresh slots take no arguments and read everything back from m_state when they run.
    connect(m_state, &AppState::inputFileChanged, this, &FileDropZoneView::refreshFile);
    connect(m_state, &AppState::languageChanged, this, &FileDropZoneView::refreshTexts);
    connect(m_state, &AppState::canSeparateChanged, this, &FileDropZoneView::refreshActions);
    // Matches m_hasFile's initial false, so the real height and targetHeight agree before
    // refreshFile first runs.
    setFixedHeight(kEmptyHeight);
    refreshTexts();
    refreshFile();
    refreshActions();
}

// The labels and the link are created with empty text; refreshTexts fills them. Equal stretches
// above and below the stack keep it vertically centred in the zone's height.
QWidget* FileDropZoneView::makeEmptyContent()
{
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    // The design's 20 of padding above and below overflow the zone's 100; the stack is simply
    // centred.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addStretch(1);

    m_dropSymbol
        = new SymbolView(QStringLiteral("waveform.badge.plus"), 28, Palette::textTertiary(), content);
    column->addWidget(m_dropSymbol, 0, Qt::AlignHCenter);

    // A fixed size policy keeps the label at its hint width, so AlignHCenter can centre it instead
    // of stretching it across the row.
    m_prompt = new ClampedLabel({}, Fonts::system(12, QFont::Medium), Palette::textSecondary(), content);
    m_prompt->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(m_prompt, 0, Qt::AlignHCenter);

    auto* browseRow = new QHBoxLayout;
    browseRow->setSpacing(4);
    m_orWord = new ClampedLabel({}, Fonts::system(11), Palette::textTertiary(), content);
    m_orWord->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_chooseLink = new LinkButton({}, Fonts::system(11, QFont::DemiBold), Palette::accent(), content);
    // A click goes straight to AppState::openFile; refreshActions disables the link while a
    // separation runs.
    connect(m_chooseLink, &QAbstractButton::clicked, m_state, [this] { m_state->openFile(); });
    // Stretches on both sides centre the "or" word and the link as one pair.
    browseRow->addStretch(1);
    browseRow->addWidget(m_orWord, 0, Qt::AlignVCenter);
    browseRow->addWidget(m_chooseLink, 0, Qt::AlignVCenter);
    browseRow->addStretch(1);
    column->addLayout(browseRow);
    column->addStretch(1);
    return content;
}

// The name and detail column gets stretch 1, so it takes all spare width and the change button
// stays at the right edge.
QWidget* FileDropZoneView::makeLoadedContent()
{
    auto* content = new QWidget(this);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);

    row->addWidget(new SymbolView(QStringLiteral("music.note"), 18, Palette::accentTeal(), content));

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addStretch(1);
    m_fileName = new ClampedLabel({}, Fonts::system(12, QFont::DemiBold), Palette::textPrimary(), content);
    m_fileDetail = new ClampedLabel({}, Fonts::system(11), Palette::textSecondary(), content);
    column->addWidget(m_fileName);
    column->addWidget(m_fileDetail);
    column->addStretch(1);
    row->addLayout(column, 1);

    m_changeButton = new SymbolButton(
        QStringLiteral("arrow.triangle.2.circlepath"), 13, Palette::textSecondary(), content);
    // This colour shows while refreshActions keeps the button disabled during processing.
    m_changeButton->setDisabledColor(Palette::textTertiary());
    connect(m_changeButton, &QAbstractButton::clicked, m_state, [this] { m_state->openFile(); });
    row->addWidget(m_changeButton);
    return content;
}

// Only the unreadable-file detail line is localized, so the detail is rebuilt only when a file
// exists; with no file, the loaded layer is hidden and its labels are left as they are.
void FileDropZoneView::refreshTexts()
{
    const Language language = m_state->language();
    m_prompt->setText(text(TextId::dropAudioFileText, language));
    m_orWord->setText(text(TextId::orText, language));
    m_chooseLink->setTitle(text(TextId::chooseText, language));
    m_changeButton->setToolTip(text(TextId::chooseText, language));
    m_changeButton->setAccessibleName(text(TextId::chooseText, language));
    if (m_state->inputFile())
        m_fileDetail->setText(detailText());
}

// Traced: format "mp3" with a duration text of "3:25" gives "MP3 · 3:25"; a file that is not
// readable gives the localized not-audio text instead; no file gives an empty string.
QString FileDropZoneView::detailText() const
{
    const std::optional<AudioFileInfo>& file = m_state->inputFile();
    if (!file)
        return {};
    if (!file->readable)
        return text(TextId::notAudioText, m_state->language());
    return file->format.toUpper() + kDetailSeparator + file->durationText();
}

// The loaded labels are filled only when a file exists, so clearing the file leaves the old name
// in the hidden layer. The height moves only when the presence of a file changes, so replacing one
// file with another stays at 52. refreshColors runs last because the outline depends on m_hasFile.
void FileDropZoneView::refreshFile()
{
    const std::optional<AudioFileInfo>& file = m_state->inputFile();
    const bool hasFile = file.has_value();
    if (file) {
        m_fileName->setText(file->name);
        m_fileDetail->setText(detailText());
        m_fileDetail->setColor(file->readable ? Palette::textSecondary() : Palette::red());
        m_fileName->setToolTip(file->url.toLocalFile());
    }
    m_layers->setCurrentWidget(hasFile ? m_loadedContent : m_emptyContent);
    if (hasFile != m_hasFile) {
        m_hasFile = hasFile;
        // m_hasFile is updated first because targetHeight reads it.
        moveToHeight(targetHeight());
    }
    refreshColors();
}

void FileDropZoneView::refreshActions()
{
    // A running separation keeps its input file, so choosing another one is not offered.
    const bool canChoose = !m_state->isProcessing();
    m_chooseLink->setEnabled(canChoose);
    m_changeButton->setEnabled(canChoose);
}

void FileDropZoneView::moveToHeight(int height)
{
    // Stopping first lets a new target start from the current height, which may be part way
    // between 100 and 52, so the zone never jumps.
    m_heightAnimation->stop();
    // While hidden, no one sees an animation, so the end height is set at once; this also covers
    // the call from the constructor.
    if (!isVisible()) {
        setFixedHeight(height);
        return;
    }
    m_heightAnimation->setStartValue(this->height());
    m_heightAnimation->setEndValue(height);
    m_heightAnimation->start();
}

// Drop targeting takes priority for the outline: accent while targeted, teal at 40% opacity with a
// file, and the plain border otherwise. The fill and the symbol colour depend only on targeting.
void FileDropZoneView::refreshColors()
{
    m_fill = m_isDropTargeted ? Palette::withOpacity(Palette::accent(), 0.12) : Palette::surface();
    if (m_isDropTargeted)
        m_outline = Palette::accent();
    else if (m_hasFile)
        m_outline = Palette::withOpacity(Palette::accentTeal(), 0.4);
    else
        m_outline = Palette::border();
    m_dropSymbol->setColor(m_isDropTargeted ? Palette::accent() : Palette::textTertiary());
    update();
}

void FileDropZoneView::setDropTargeted(bool targeted)
{
    // Repeated values skip the recolour and the repaint.
    if (targeted == m_isDropTargeted)
        return;
    m_isDropTargeted = targeted;
    refreshColors();
}

// The width 278 is only a preference that the Expanding policy lets the layout widen. The height
// is the end value of any running ease.
QSize FileDropZoneView::sizeHint() const
{
    return QSize(278, targetHeight());
}

QSize FileDropZoneView::minimumSizeHint() const
{
    return QSize(0, targetHeight());
}

void FileDropZoneView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_outline, kOutlineWidth);
    if (isOutlineDashed()) {
        // Dash lengths are in units of the pen width: 6 on, 3 off.
        pen.setDashPattern({6.0 / kOutlineWidth, 3.0 / kOutlineWidth});
    }
    // Painted over the whole widget rect; the stacked layers are drawn on top of it.
    OutlinedBox::paint(p, QRectF(rect()), kRadius, m_fill, pen);
}

void FileDropZoneView::dragEnterEvent(QDragEnterEvent* event)
{
    // Every drag is accepted so that the drop is always taken, but the zone is tinted only when
    // the drag carries a local file.
    setDropTargeted(FileDrop::carriesFile(event->mimeData()));
    event->acceptProposedAction();
}

void FileDropZoneView::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void FileDropZoneView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void FileDropZoneView::dropEvent(QDropEvent* event)
{
    // The tint is cleared before the hand-off, because deliver only queues the file for the next
    // turn of the event loop.
    setDropTargeted(false);
    event->acceptProposedAction();
    FileDrop::deliver(m_state, event->mimeData());
}
