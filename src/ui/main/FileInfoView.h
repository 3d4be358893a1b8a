// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/AudioFileInfo.h"
#include "ui/components/CardBackground.h"

#include <QList>

class InfoCell;

/// The input file's facts on a card, in equal-width cells: sample rate ("SR"), channels ("CH")
/// and, only for a file with a known length, its duration ("DUR"). Main thread only.
class FileInfoView : public CardBackground
{
    Q_OBJECT

public:
    explicit FileInfoView(QWidget* parent = nullptr);

    void setFile(const AudioFileInfo& file);
    /// The cells currently shown, left to right.
    QList<InfoCell*> shownCells() const;

private:
    InfoCell* m_sampleRate;
    InfoCell* m_channels;
    InfoCell* m_duration;
};
