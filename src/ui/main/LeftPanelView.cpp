// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/LeftPanelView.h"

#include "app/AppState.h"
#include "model/LocalizedText.h"
#include "ui/components/OverlayScrollBar.h"
#include "ui/components/SectionLabel.h"
#include "ui/components/VLDivider.h"
#include "ui/main/ActionBlockView.h"
#include "ui/main/FileDropZoneView.h"
#include "ui/main/FileInfoView.h"
#include "ui/main/LogoHeaderView.h"
#include "ui/main/OutputFolderView.h"
#include "ui/main/StemHeaderRowView.h"
#include "ui/main/StemSelectorView.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// Side padding of each section, spacing inside a section, and the gap around each rule and at the
// column's top and bottom.
constexpr int kSectionPadding = 16;
constexpr int kSectionSpacing = 10;
constexpr int kGap = 20;

// Each call returns a new column with side padding only; the layout it is added to takes it over.
QVBoxLayout* sectionLayout()
{
    auto* section = new QVBoxLayout;
    section->setContentsMargins(kSectionPadding, 0, kSectionPadding, 0);
    section->setSpacing(kSectionSpacing);
    return section;
}

// With kGap on both sides, neighbouring sections sit 40 plus the divider's height apart.
void addRule(QVBoxLayout* column, QWidget* parent)
{
    column->addSpacing(kGap);
    column->addWidget(new VLDivider(parent));
    column->addSpacing(kGap);
}

} // namespace

// The head stays fixed above the scroll area, which takes all spare height through stretch 1.
LeftPanelView::LeftPanelView(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHead());

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area's own bar stays hidden; a thin one over the content shows when it does not fit.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A resizable widget follows the viewport's width; with horizontal scrolling off, the sections
    // always fit the panel's 310.
    m_scrollArea->setWidgetResizable(true);
    // Its rows take focus; the area itself would be a Tab stop showing nothing.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setWidget(makeSections());
    m_scrollBar = OverlayScrollBar::attach(m_scrollArea);
    column->addWidget(m_scrollArea, 1);

    connect(m_state, &AppState::inputFileChanged, this, &LeftPanelView::refreshFile);
    connect(m_state, &AppState::languageChanged, this, &LeftPanelView::refreshTexts);
    // Run once so the titles and the file card match the state before any signal fires.
    refreshTexts();
    refreshFile();
}

QWidget* LeftPanelView::makeHead()
{
    auto* head = new QWidget(this);
    auto* column = new QVBoxLayout(head);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new LogoHeaderView(head));
    m_actionBlock = new ActionBlockView(m_state, head);
    column->addWidget(m_actionBlock);
    column->addWidget(new VLDivider(head));
    return head;
}

// The content is created without a parent because setWidget takes ownership of it. The trailing
// stretch keeps the sections packed at the top when the viewport is taller than they are.
QWidget* LeftPanelView::makeSections()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, kGap, 0, kGap);
    column->setSpacing(0);

    QVBoxLayout* input = sectionLayout();
    m_inputTitle = new SectionLabel({}, content);
    m_dropZone = new FileDropZoneView(m_state, content);
    m_fileInfo = new FileInfoView(content);
    input->addWidget(m_inputTitle);
    input->addWidget(m_dropZone);
    input->addWidget(m_fileInfo);
    column->addLayout(input);
    addRule(column, content);

    QVBoxLayout* output = sectionLayout();
    m_outputTitle = new SectionLabel({}, content);
    m_outputFolder = new OutputFolderView(m_state, content);
    output->addWidget(m_outputTitle);
    output->addWidget(m_outputFolder);
    column->addLayout(output);
    addRule(column, content);

    QVBoxLayout* stems = sectionLayout();
    m_stemHeader = new StemHeaderRowView(m_state, content);
    m_stemSelector = new StemSelectorView(m_state, content);
    stems->addWidget(m_stemHeader);
    stems->addWidget(m_stemSelector);
    column->addLayout(stems);
    column->addStretch(1);
    return content;
}

// When the file is cleared, the card keeps its old values but is hidden.
void LeftPanelView::refreshFile()
{
    const std::optional<AudioFileInfo>& file = m_state->inputFile();
    if (file)
        m_fileInfo->setFile(*file);
    // Facts of a file that is no audio would be made up; the drop zone says what it is.
    m_fileInfo->setVisible(file && file->readable);
    // A file chosen from the menu while the panel is scrolled down shows where it landed.
    if (file)
        m_scrollArea->verticalScrollBar()->setValue(m_scrollArea->verticalScrollBar()->minimum());
}

void LeftPanelView::refreshTexts()
{
    const Language language = m_state->language();
    m_inputTitle->setTitle(text(TextId::inputFileText, language));
    m_outputTitle->setTitle(text(TextId::outputFolderText, language));
}

// The width is pinned to kWidth in both hints; only the height comes from the layout.
QSize LeftPanelView::sizeHint() const
{
    return QSize(kWidth, QWidget::sizeHint().height());
}

QSize LeftPanelView::minimumSizeHint() const
{
    return QSize(kWidth, QWidget::minimumSizeHint().height());
}
