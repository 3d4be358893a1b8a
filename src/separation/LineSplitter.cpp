// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/LineSplitter.h"

#include "separation/Utf8Text.h"

#include <utility>

QList<QByteArray> LineSplitter::feed(QByteArrayView chunk)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = chunk.indexOf('\n', start);
        if (end < 0)
            break;
        const QByteArrayView piece = chunk.sliced(start, end - start);
        if (!m_pending.isEmpty()) {
            m_pending.append(piece);
            lines.append(std::exchange(m_pending, {}));
        } else if (!piece.isEmpty()) {
            lines.append(piece.toByteArray());
        }
        start = end + 1;
    }
    m_pending.append(chunk.sliced(start));
    if (m_pending.size() > kMaxLineBytes) {
        // Keep a cut character together with the rest of its bytes.
        const qsizetype keep = Utf8Text::incompleteTailLength(m_pending);
        QByteArray tail = m_pending.right(keep);
        m_pending.chop(keep);
        lines.append(std::exchange(m_pending, tail));
    }
    return lines;
}

QList<QByteArray> LineSplitter::finish()
{
    if (m_pending.isEmpty())
        return {};
    return {std::exchange(m_pending, {})};
}
