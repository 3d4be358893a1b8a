// SPDX-License-Identifier: GPL-3.0-or-later
// The box reader of stem files: the input is a file's bytes, searched for the stem metadata
// (moov/udta/stem) through a device and in memory, and then edited the way the writer adds its
// metadata. Besides the sanitizers: both searches agree, every box lies inside the file, and an
// edited moov is again one box of the size it claims.
#include "audio/Mp4Boxes.h"

#include <QBuffer>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> path {"moov", "udta", "stem"};

    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    const auto fromDevice = Mp4Boxes::find(device, path);
    const auto inMemory = Mp4Boxes::find(bytes, path);
    // The device search reads only the first matching top-level box; memory looks at the same one.
    if (fromDevice && (!inMemory || *fromDevice != *inMemory))
        std::abort();
    for (const Mp4Boxes::Box& box : Mp4Boxes::topLevel(device)) {
        if (box.offset < 0 || box.size < box.headerSize || box.offset + box.size > bytes.size())
            std::abort();
    }

    const QByteArray added = Mp4Boxes::make("stem", "{}");
    if (const auto edited = Mp4Boxes::addToUserData(bytes, added)) {
        const QList<Mp4Boxes::Box> top = Mp4Boxes::children(*edited, 0, edited->size());
        // Grown by the box, or by a new udta holding it.
        const qsizetype grown = edited->size() - bytes.size();
        if (top.size() != 1 || top.front().size != edited->size()
            || (grown != added.size() && grown != added.size() + 8))
            std::abort();
    }
    return 0;
}
