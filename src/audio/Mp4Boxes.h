// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <optional>

/// Reads and edits the box structure of MPEG-4 files (ISO base media): each box is a 32-bit
/// big-endian size, a four-letter type and its payload. Pure functions; any thread.
namespace Mp4Boxes {

/// A box found in a byte range: where its header starts, how long the header is, and its whole size.
struct Box
{
    QByteArray type;
    qint64 offset = 0;
    qint64 headerSize = 8;
    qint64 size = 0;

    qint64 payloadOffset() const { return offset + headerSize; }
    qint64 payloadSize() const { return size - headerSize; }
};

/// The boxes laid end to end in `data` from `begin` to `end`; stops at the first malformed one.
QList<Box> children(const QByteArray& data, qint64 begin, qint64 end);

/// The top-level boxes of a file, read by their headers only. Empty when it is not a box file.
QList<Box> topLevel(QIODevice& file);

/// The payload of the box at `path` (e.g. {"moov","udta","stem"}) in a file; the top-level box
/// must be at most `maxTopLevelBytes` long to be read. Nothing when it is not there.
std::optional<QByteArray> find(
    QIODevice& file, const QList<QByteArray>& path, qint64 maxTopLevelBytes = 64 << 20);

/// The same search inside a buffer holding whole boxes.
std::optional<QByteArray> find(const QByteArray& data, const QList<QByteArray>& path);

/// A box of `type` holding `payload`.
QByteArray make(const QByteArray& type, const QByteArray& payload);

/// `moov` (a whole box, header included) with `box` appended to its `udta`, which is made when
/// missing; every enclosing size is grown to match. Nothing when `moov` is malformed. The media
/// data is not touched, so chunk offsets into it stay valid.
std::optional<QByteArray> addToUserData(const QByteArray& moov, const QByteArray& box);

} // namespace Mp4Boxes
