// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/SongTimeArgument.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

std::optional<double> SongTimeArgument::parse(const QString& text)
{
    // Hours and minutes each need a colon after them, and the seconds can look like "83", "83.",
    // "83.5" or ".5". No sign can match, so negative text is refused. The text is trimmed first.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(?:(?:(\d+):)?(\d+):)?(\d+(?:\.\d*)?|\.\d+)$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // A captured length of zero means the optional group did not take part in the match.
    const bool hasHours = match.capturedLength(1) > 0;
    const bool hasMinutes = match.capturedLength(2) > 0;
    const double hours = hasHours ? match.captured(1).toDouble() : 0.0;
    const double minutes = hasMinutes ? match.captured(2).toDouble() : 0.0;
    const double seconds = match.captured(3).toDouble();
    // For example, "1:75" and "1:60:00" are refused, while "75" alone is 75 seconds.
    if ((hasMinutes && seconds >= 60.0) || (hasHours && minutes >= 60.0))
        return std::nullopt;
    const double total = hours * 3600.0 + minutes * 60.0 + seconds;
    // A very long digit string can turn into infinity, which is refused along with anything over
    // 24 hours.
    if (!std::isfinite(total) || total > kMaximumSeconds)
        return std::nullopt;
    return total;
}

QString SongTimeArgument::format(double seconds)
{
    // Clamped, so that no value can overflow the count of tenths.
    const auto tenths
        = std::llround(std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, kMaximumSeconds) * 10.0);
    const long long wholeMinutes = tenths / 600;
    const QString rest
        = QStringLiteral("%1.%2").arg((tenths / 10) % 60, 2, 10, QLatin1Char('0')).arg(tenths % 10);
    if (wholeMinutes >= 60)
        return QStringLiteral("%1:%2:%3")
            .arg(wholeMinutes / 60)
            .arg(wholeMinutes % 60, 2, 10, QLatin1Char('0'))
            .arg(rest);
    return QStringLiteral("%1:%2").arg(wholeMinutes).arg(rest);
}
