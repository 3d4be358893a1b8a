// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/BatchProgress.h"

#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kBarWidth = 30;

void writeErr(const QString& text)
{
    QTextStream(stderr) << text << Qt::flush;
}

// The bar is truncated, not rounded: 0.42 fills 12 of 30 cells (12.6 cut down) and reads "42%".
// The clamp keeps the cells within 0…30, but the percentage itself is not clamped.
QString bar(double progress)
{
    const int filled = std::clamp(static_cast<int>(progress * kBarWidth), 0, kBarWidth);
    return QStringLiteral("  [") + QString(filled, QChar(0x2588)) + QString(kBarWidth - filled, QChar(0x2591))
        + QStringLiteral("] ") + QString::number(static_cast<int>(progress * 100)) + QLatin1Char('%');
}

} // namespace

BatchProgress::BatchProgress(Mode mode, bool batch)
    : m_mode(mode)
    , m_batch(batch)
{
}

QString BatchProgress::duration(double seconds)
{
    // Negative times count as zero, then round to whole seconds: 3723.4 gives 1 hour, 2 minutes, 3
    // seconds, "1:02:03". Minutes are zero-padded only past an hour, so 151 gives "2:31".
    const qint64 total = std::llround(std::max(0.0, seconds));
    const qint64 hours = total / 3600;
    const qint64 minutes = (total / 60) % 60;
    const qint64 secs = total % 60;
    const QString tail = QStringLiteral("%1:%2")
                             .arg(minutes, hours ? 2 : 1, 10, QLatin1Char('0'))
                             .arg(secs, 2, 10, QLatin1Char('0'));
    return hours ? QString::number(hours) + QLatin1Char(':') + tail : tail;
}

void BatchProgress::songStarted(int slot, const QString& name, const QString& overall)
{
    // Replaces whatever the slot held; a progress of -1 means no bar until a stage supplies one.
    m_slots[slot] = Slot {name, {}, -1};
    m_overall = overall;
    if (m_mode == Mode::terminal) {
        clearBlock();
        drawBlock();
    } else if ((m_mode == Mode::plain || m_mode == Mode::results) && m_batch) {
        writeErr(overall + QStringLiteral(": ") + name + QLatin1Char('\n'));
    }
}

void BatchProgress::songStage(int slot, const QString& title, double progress)
{
    // A stage for a slot that was never started, or has already finished, is ignored.
    if (!m_slots.contains(slot))
        return;
    Slot& state = m_slots[slot];
    const bool newTitle = state.title != title;
    state.title = title;
    state.progress = progress;
    if (m_mode == Mode::terminal) {
        clearBlock();
        drawBlock();
    } else if (m_mode == Mode::plain && newTitle) {
        writeErr((m_batch ? state.name + QStringLiteral(": ") : QString()) + title + QLatin1Char('\n'));
    }
}

void BatchProgress::songFinished(int slot, const QString& line)
{
    if (m_mode == Mode::terminal) {
        // The block is cleared first, so lines printed here land above it and the remaining slots
        // are redrawn below.
        clearBlock();
        // A single song keeps its last status line, as a plain run always did.
        if (!m_batch && m_slots.contains(slot) && !m_slots[slot].title.isEmpty()) {
            const Slot& state = m_slots[slot];
            writeErr(
                state.title + (state.progress >= 0 ? bar(state.progress) : QString()) + QLatin1Char('\n'));
        }
        m_slots.remove(slot);
        if (!line.isEmpty())
            writeErr(line + QLatin1Char('\n'));
        drawBlock();
        return;
    }
    m_slots.remove(slot);
    if (m_mode != Mode::off && !line.isEmpty())
        writeErr(line + QLatin1Char('\n'));
}

void BatchProgress::note(const QString& line)
{
    if (m_mode == Mode::off)
        return;
    // Clearing and then redrawing keeps the note above the live block instead of inside it.
    if (m_mode == Mode::terminal)
        clearBlock();
    writeErr(line + QLatin1Char('\n'));
    if (m_mode == Mode::terminal)
        drawBlock();
}

void BatchProgress::finish()
{
    if (m_mode == Mode::terminal)
        clearBlock();
    m_slots.clear();
}

// The cursor sits at the end of the last drawn line. "\r" goes to that line's start, moving up
// m_drawnLines - 1 reaches the block's first line, and ESC[J erases to the end of the screen. A
// 3-line block therefore gets "\r", up 2, then erase.
void BatchProgress::clearBlock()
{
    if (m_drawnLines == 0)
        return;
    QString escape = QStringLiteral("\r");
    if (m_drawnLines > 1)
        escape += QStringLiteral("\033[%1A").arg(m_drawnLines - 1);
    writeErr(escape + QStringLiteral("\033[J"));
    m_drawnLines = 0;
}

void BatchProgress::drawBlock()
{
    QStringList lines;
    // QMap iterates in slot order, so each song keeps its place in the block between redraws.
    for (const Slot& state : std::as_const(m_slots)) {
        QString line = m_batch ? state.name + QStringLiteral(": ") : QString();
        line += state.title;
        if (state.progress >= 0)
            line += bar(state.progress);
        lines.append(line);
    }
    // The overall line is shown only for batches, and only while some song is running.
    if (m_batch && !m_overall.isEmpty() && !m_slots.isEmpty())
        lines.append(m_overall);
    if (lines.isEmpty())
        return;
    // A wrapped line would throw off the count of lines to go back up.
    winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
        for (QString& line : lines)
            line.truncate(size.ws_col - 1);
    }
    // There is no trailing newline, so clearBlock goes back up exactly m_drawnLines - 1 lines.
    writeErr(lines.join(QLatin1Char('\n')));
    m_drawnLines = int(lines.size());
}
