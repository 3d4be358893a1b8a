// SPDX-License-Identifier: GPL-3.0-or-later
// The separation child's standard output as the application reads it: bytes cut into reads of
// any size, split into lines, each decoded as a protocol message or as log text. The first byte
// chooses how the stream is cut. Besides the sanitizers, the lines must be the stream's non-empty
// lines, however the reads split them.
#include "separation/BackendMessage.h"
#include "separation/DecodedLine.h"
#include "separation/LineSplitter.h"
#include "separation/Utf8Text.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype cut = qsizetype(data[0] % 17) + 1;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    LineSplitter splitter;
    QList<QByteArray> lines;
    const auto take = [&lines](QByteArrayView line) {
        lines.append(line.toByteArray());
        const DecodedLine decoded = DecodedLine::decode(line);
        // A line is a message, text, or dropped as undecodable; never a message and text at once.
        if (decoded.message && decoded.text)
            std::abort();
    };
    for (qsizetype at = 0; at < stream.size(); at += cut)
        splitter.feed(QByteArrayView(stream).sliced(at, std::min(cut, stream.size() - at)), take);
    splitter.finish(take);

    QList<QByteArray> expected = stream.split('\n');
    expected.removeAll(QByteArray());
    if (lines != expected)
        std::abort();

    // The whole stream as one line, and the tail arithmetic the standard-error reader uses.
    BackendMessage::decode(stream);
    const qsizetype tail = Utf8Text::incompleteTailLength(stream);
    if (tail < 0 || tail > 3 || tail > stream.size())
        std::abort();
    return 0;
}
