// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/LineSplitter.h"

#include "separation/Utf8Text.h"

#include <utility>

// Example: the chunks "ab" and then "c\n\nd" hand out "abc", drop the empty line, and keep "d"
// pending.
void LineSplitter::feed(QByteArrayView chunk, const LineHandler& onLine)
{
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = chunk.indexOf('\n', start);
        if (end < 0)
            break;
        const QByteArrayView piece = chunk.sliced(start, end - start);
        // A held-back start is joined with the first piece into a copy, because that line spans
        // two buffers.
        if (!m_pending.isEmpty()) {
            m_pending.append(piece);
            const QByteArray line = std::exchange(m_pending, {});
            onLine(line);
        } else if (!piece.isEmpty()) {
            // Lines inside the chunk are handed out without a copy.
            onLine(piece);
        }
        start = end + 1;
    }
    m_pending.append(chunk.sliced(start));
    // Checked once per chunk, so the pending piece can pass the limit by up to one chunk before it
    // is cut.
    if (m_pending.size() > kMaxLineBytes) {
        // Keep a cut character together with the rest of its bytes.
        const qsizetype keep = Utf8Text::incompleteTailLength(m_pending);
        const QByteArray tail = m_pending.right(keep);
        m_pending.chop(keep);
        const QByteArray line = std::exchange(m_pending, tail);
        onLine(line);
    }
}

void LineSplitter::finish(const LineHandler& onLine)
{
    // With nothing pending nothing is reported, so a stream ending in a line feed adds no empty
    // line.
    if (m_pending.isEmpty())
        return;
    const QByteArray line = std::exchange(m_pending, {});
    onLine(line);
}

QList<QByteArray> LineSplitter::feed(QByteArrayView chunk)
{
    QList<QByteArray> lines;
    // Copies each line, because the view dies when the handler returns.
    feed(chunk, [&lines](QByteArrayView line) { lines.append(line.toByteArray()); });
    return lines;
}

QList<QByteArray> LineSplitter::finish()
{
    QList<QByteArray> lines;
    finish([&lines](QByteArrayView line) { lines.append(line.toByteArray()); });
    return lines;
}
