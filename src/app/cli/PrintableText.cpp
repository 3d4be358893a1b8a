// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/PrintableText.h"

namespace PrintableText {

QString escaped(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        // Only the Other_Control category is escaped; every other character, format characters
        // included, passes through unchanged.
        if (c.category() != QChar::Other_Control) {
            result += c;
        } else if (c == QLatin1Char('\n')) {
            result += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            result += QStringLiteral("\\t");
        } else if (c == QLatin1Char('\r')) {
            result += QStringLiteral("\\r");
        } else if (c.unicode() < 0x80) {
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            result += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
        }
    }
    return result;
}

} // namespace PrintableText
