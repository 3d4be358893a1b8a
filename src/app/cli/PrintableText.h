// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// Text from files and names printed on the command line's output, where one line is one path
/// or one record: a control character in a file or stem name (a line feed, a tab, a terminal
/// escape) would cut the line, shift the columns or drive the terminal.
namespace PrintableText {

/// `text` with each control character written as an escape: "\n", "\t", "\r", else "\xNN"
/// for the ASCII ones and "\u{NN}" for the others. Every other character is kept.
QString escaped(const QString& text);

} // namespace PrintableText
