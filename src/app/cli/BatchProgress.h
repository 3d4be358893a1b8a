// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>

/// The progress of a batch on standard error. On a terminal a block at the bottom is redrawn in
/// place: one line per song being separated and, for a batch, the overall line; finished songs
/// scroll above it. Elsewhere each change is a line of its own. Main thread.
class BatchProgress
{
public:
    enum class Mode
    {
        off, ///< nothing (--quiet)
        terminal, ///< redrawn block
        plain, ///< a line per song, stage and result
        results, ///< only songs starting and ending (the log on standard error tells the rest)
    };

    BatchProgress(Mode mode, bool batch);

    /// A song begins in `slot`; `overall` is "song 3 of 40, 2:31 left".
    void songStarted(int slot, const QString& name, const QString& overall);
    /// The song in `slot` reached a stage; `progress` in 0…1, or negative for no bar.
    void songStage(int slot, const QString& title, double progress);
    /// The song in `slot` ended; `line` stays on the screen (empty: nothing stays).
    void songFinished(int slot, const QString& line);
    /// A line that stays, printed above the live block.
    void note(const QString& line);
    /// Removes the live block.
    void finish();

    /// "2:31", or "1:02:03" past an hour.
    static QString duration(double seconds);

private:
    struct Slot
    {
        QString name;
        QString title;
        double progress = -1;
    };

    void clearBlock();
    void drawBlock();

    Mode m_mode;
    bool m_batch;
    QMap<int, Slot> m_slots;
    QString m_overall;
    int m_drawnLines = 0;
};
