// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

/// A position in a song as the command line takes it: seconds ("83.5"), minutes and seconds
/// ("1:23.5") or hours, minutes and seconds ("1:02:03"). Seconds and minutes after a colon are
/// below 60; nothing is negative, and nothing is beyond 24 hours, longer than any song.
namespace SongTimeArgument {
/// The latest position taken, in seconds.
inline constexpr double kMaximumSeconds = 24.0 * 3600.0;
/// The position in seconds, or nothing when `text` is not one.
std::optional<double> parse(const QString& text);
/// A position as M:SS.s (H:MM:SS.s from an hour on), for messages.
QString format(double seconds);
} // namespace SongTimeArgument
