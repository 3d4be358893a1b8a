// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/FileInfoView.h"

#include "ui/main/InfoCell.h"

#include <QHBoxLayout>

// The three cells sit in a row with no margins and equal stretch, so each gets a third of the
// card's width. Their values stay empty until setFile.
FileInfoView::FileInfoView(QWidget* parent)
    : CardBackground(nullptr, parent)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_sampleRate = new InfoCell(QStringLiteral("SR"), {}, row);
    m_channels = new InfoCell(QStringLiteral("CH"), {}, row);
    m_duration = new InfoCell(QStringLiteral("DUR"), {}, row);
    for (InfoCell* cell : {m_sampleRate, m_channels, m_duration})
        layout->addWidget(cell, 1);
    setContent(row);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// When durationSeconds is zero or less, the duration cell is hidden and the two cells left share
// the row.
void FileInfoView::setFile(const AudioFileInfo& file)
{
    m_sampleRate->setValue(sampleRateText(file.sampleRateHz));
    m_channels->setValue(channelText(file.channelCount));
    m_duration->setValue(file.durationText());
    m_duration->setVisible(file.durationSeconds > 0);
}

// Reads each cell's own hidden flag, so the result holds even while the card itself is not shown.
QList<InfoCell*> FileInfoView::shownCells() const
{
    QList<InfoCell*> cells;
    for (InfoCell* cell : {m_sampleRate, m_channels, m_duration}) {
        if (!cell->isHidden())
            cells.append(cell);
    }
    return cells;
}
