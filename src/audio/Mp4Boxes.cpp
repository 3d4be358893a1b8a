// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/Mp4Boxes.h"

#include <QtEndian>

namespace Mp4Boxes {

namespace {

quint32 be32(const char* p)
{
    return qFromBigEndian<quint32>(p);
}

// Reads one box header at `offset` from `header` (at least 16 bytes when a 64-bit size follows).
// `available` is how far the enclosing range reaches from `offset`.
std::optional<Box> parseHeader(const char* header, qint64 headerBytes, qint64 offset, qint64 available)
{
    // Eight bytes hold the 32-bit size and the type; fewer, in the buffer or in the range, is no
    // box.
    if (headerBytes < 8 || available < 8)
        return std::nullopt;
    Box box;
    box.offset = offset;
    box.type = QByteArray(header + 4, 4);
    qint64 size = be32(header);
    // A size of 1 means a 64-bit size follows the type, which makes the header 16 bytes.
    if (size == 1) {
        if (headerBytes < 16 || available < 16)
            return std::nullopt;
        size = qint64(qFromBigEndian<quint64>(header + 8));
        box.headerSize = 16;
    } else if (size == 0) {
        size = available; // the box runs to the end of its container
    }
    // Every accepted box is at least its header long and ends inside the range, so loops that
    // advance by its size move on by 8 or more and stay within the range; e.g. a size of 4 is
    // refused.
    if (size < box.headerSize || size > available)
        return std::nullopt;
    box.size = size;
    return box;
}

void putBe32(QByteArray& data, qint64 at, quint32 value)
{
    qToBigEndian<quint32>(value, data.data() + at);
}

} // namespace

QList<Box> children(const QByteArray& data, qint64 begin, qint64 end)
{
    QList<Box> boxes;
    // Clamped so that a range past the end of the buffer is never read.
    end = std::min<qint64>(end, data.size());
    for (qint64 at = begin; at + 8 <= end;) {
        const auto box = parseHeader(data.constData() + at, end - at, at, end - at);
        if (!box)
            break;
        boxes.append(*box);
        at += box->size;
    }
    return boxes;
}

QList<Box> topLevel(QIODevice& file)
{
    QList<Box> boxes;
    const qint64 end = file.size();
    // Near the end of the file, read returns fewer than 16 bytes, and parseHeader then accepts
    // only a 32-bit size.
    for (qint64 at = 0; at + 8 <= end;) {
        if (!file.seek(at))
            break;
        const QByteArray header = file.read(16);
        const auto box = parseHeader(header.constData(), header.size(), at, end - at);
        if (!box)
            break;
        boxes.append(*box);
        at += box->size;
    }
    return boxes;
}

std::optional<QByteArray> find(const QByteArray& data, const QList<QByteArray>& path)
{
    qint64 begin = 0;
    qint64 end = data.size();
    // Each step searches only the payload of the box matched before it, taking the first child of
    // the wanted type.
    for (const QByteArray& type : path) {
        bool found = false;
        for (const Box& box : children(data, begin, end)) {
            if (box.type == type) {
                begin = box.payloadOffset();
                end = box.offset + box.size;
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    // An empty path returns all of data.
    return data.mid(begin, end - begin);
}

std::optional<QByteArray> find(QIODevice& file, const QList<QByteArray>& path, qint64 maxTopLevelBytes)
{
    // The first type chooses the top-level box, so an empty path has nothing to read.
    if (path.isEmpty())
        return std::nullopt;
    for (const Box& box : topLevel(file)) {
        if (box.type != path.front())
            continue;
        if (box.size > maxTopLevelBytes || !file.seek(box.offset))
            return std::nullopt;
        // The whole box is read, header included, so the buffer search below matches path.front()
        // again at offset 0.
        const QByteArray whole = file.read(box.size);
        if (whole.size() != box.size)
            return std::nullopt;
        // Only the first top-level box of that type is searched, and its result is returned even
        // when it is nothing.
        return find(whole, path);
    }
    return std::nullopt;
}

QByteArray make(const QByteArray& type, const QByteArray& payload)
{
    QByteArray box(8, '\0');
    // The size counts the 8-byte header plus the payload.
    putBe32(box, 0, quint32(8 + payload.size()));
    box.replace(4, 4, type.left(4));
    box.append(payload);
    return box;
}

std::optional<QByteArray> addToUserData(const QByteArray& moov, const QByteArray& box)
{
    const QList<Box> top = children(moov, 0, moov.size());
    // moov must be exactly one box filling the buffer, with a 32-bit size at offset 0 that can be
    // rewritten.
    if (top.size() != 1 || top.front().type != "moov" || top.front().size != moov.size()
        || top.front().headerSize != 8)
        return std::nullopt;
    QByteArray result = moov;
    qint64 grownBy = box.size();
    const QList<Box> inside = children(moov, 8, moov.size());
    qint64 udtaOffset = -1;
    for (const Box& child : inside) {
        if (child.type == "udta") {
            // A udta with a 64-bit header is refused, because only a 32-bit size field is
            // rewritten.
            if (child.headerSize != 8)
                return std::nullopt;
            udtaOffset = child.offset;
            // Inserting at the end of udta leaves its header in place, so its size is rewritten
            // where it stands; only the first udta grows.
            result.insert(child.offset + child.size, box);
            putBe32(result, child.offset, quint32(child.size + box.size()));
            break;
        }
    }
    // Without a udta, one is made at the end of moov, adding 8 header bytes; e.g. moov 1000 and a
    // 20-byte box give udta 28 and moov 1028.
    if (udtaOffset < 0) {
        const QByteArray udta = make("udta", box);
        result.append(udta);
        grownBy = udta.size();
    }
    // The grown moov must still fit its 32-bit size field.
    if (moov.size() + grownBy > 0xFFFFFFFFLL)
        return std::nullopt;
    putBe32(result, 0, quint32(moov.size() + grownBy));
    return result;
}

} // namespace Mp4Boxes
