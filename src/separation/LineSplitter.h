// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <functional>

/// Cuts a byte stream read in arbitrary chunks into whole lines. A trailing piece without a
/// line feed is held back and joined to the next chunk, so a line longer than one pipe read (or
/// a multi-byte character cut by a read) arrives whole. One instance per stream; not shared.
class LineSplitter
{
public:
    /// Receives one line without its "\n". The view is valid only during the call.
    using LineHandler = std::function<void(QByteArrayView line)>;

    /// A held-back piece longer than this is handed out as a line of its own, so a child that
    /// never writes a line feed cannot make the reader grow without end.
    static constexpr qsizetype kMaxLineBytes = 32 * 1024 * 1024;

    /// Hands every complete line that `chunk` finishes to `onLine`, in order; empty lines are
    /// dropped.
    void feed(QByteArrayView chunk, const LineHandler& onLine);
    /// Hands the held-back piece to `onLine` as a last line (at the end of the stream).
    void finish(const LineHandler& onLine);

    /// The lines of `chunk` as a list (for callers that are not in a hurry).
    QList<QByteArray> feed(QByteArrayView chunk);
    QList<QByteArray> finish();

    bool hasPending() const { return !m_pending.isEmpty(); }

private:
    QByteArray m_pending;
};
