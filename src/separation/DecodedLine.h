// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/BackendMessage.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

/// One line of the separation child's standard output, decoded: a protocol message, or else the
/// line's text for the log, or neither when the bytes are not UTF-8 (the line is then dropped).
/// A plain value; any thread.
struct DecodedLine
{
    std::optional<BackendMessage> message;
    std::optional<QString> text;

    /// Decodes one whole line (without its line feed). Any thread.
    static DecodedLine decode(QByteArrayView line);
};
