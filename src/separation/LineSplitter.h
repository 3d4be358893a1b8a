// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

/// Cuts a byte stream read in arbitrary chunks into whole lines. A trailing piece without a
/// line feed is held back and joined to the next chunk, so a line longer than one pipe read (or
/// a multi-byte character cut by a read) arrives whole. One instance per stream; not shared.
class LineSplitter
{
public:
    /// A held-back piece longer than this is handed out as a line of its own, so a child that
    /// never writes a line feed cannot make the reader grow without end.
    static constexpr qsizetype kMaxLineBytes = 32 * 1024 * 1024;

    /// The complete lines that `chunk` finishes, in order, without their "\n"; empty lines are
    /// dropped.
    QList<QByteArray> feed(QByteArrayView chunk);
    /// The held-back piece as a last line (at the end of the stream), or nothing.
    QList<QByteArray> finish();

    bool hasPending() const { return !m_pending.isEmpty(); }

private:
    QByteArray m_pending;
};
