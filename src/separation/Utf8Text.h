// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

/// Strict UTF-8 handling for text read from child processes. Any thread.
namespace Utf8Text {

/// The text of `bytes`, or nothing when they are not valid UTF-8.
std::optional<QString> decode(QByteArrayView bytes);

/// How many bytes at the end of `bytes` begin a multi-byte character that the next read
/// could still complete (0 to 3).
qsizetype incompleteTailLength(QByteArrayView bytes);

} // namespace Utf8Text
