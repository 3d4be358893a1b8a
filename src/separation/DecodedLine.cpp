// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/DecodedLine.h"

#include "separation/Utf8Text.h"

DecodedLine DecodedLine::decode(QByteArrayView line)
{
    DecodedLine decoded;
    // The JSON parser rejects bytes that are not UTF-8, so a decoded message was valid text.
    decoded.message = BackendMessage::decode(QByteArray::fromRawData(line.data(), line.size()));
    if (!decoded.message)
        decoded.text = Utf8Text::decode(line);
    return decoded;
}
