// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/EngineLog.h"

#include <QDateTime>
#include <QTime>

EngineLog::EngineLog(const QLocale& locale)
    : m_locale(locale)
    , m_timeFormat(mediumTimeFormat(locale))
{
}

// The size check runs after the push, so the log holds one entry too many for a moment. Example:
// with 500 entries, a new one makes 501, and the oldest is popped to leave 500.
QString EngineLog::append(const QString& text)
{
    QString entry = timePrefix() + text;
    m_entries.push_back(entry);
    if (m_entries.size() > static_cast<size_t>(kCapacity))
        m_entries.pop_front();
    return entry;
}

void EngineLog::clear()
{
    m_entries.clear();
}

// Reserving the size first lets the copy fill the list without regrowing it.
QStringList EngineLog::entries() const
{
    QStringList list;
    list.reserve(size());
    for (const QString& entry : m_entries)
        list.append(entry);
    return list;
}

namespace {

bool isOpening(QChar c)
{
    return c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{');
}

// True only for a partner of the same kind, so a mismatched pair such as "(" and "]" is left
// untouched.
bool closes(QChar opening, QChar c)
{
    return (opening == QLatin1Char('(') && c == QLatin1Char(')'))
        || (opening == QLatin1Char('[') && c == QLatin1Char(']'))
        || (opening == QLatin1Char('{') && c == QLatin1Char('}'));
}

} // namespace

QString EngineLog::mediumTimeFormat(const QLocale& locale)
{
    // The long format is the medium one plus a time zone ("t" outside quotes). Drop the zone,
    // then whatever only framed it: brackets left empty (Spanish "H:mm:ss (t)") and spaces.
    const QString longFormat = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < longFormat.size(); ++i) {
        const QChar c = longFormat.at(i);
        // A quote toggles literal text, so a "t" inside quotes stays a letter and is not read as
        // the zone.
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            result.append(c);
            continue;
        }
        if (quoted || c != QLatin1Char('t')) {
            result.append(c);
            continue;
        }
        // A run of "t" letters such as "tttt" is one zone field, so the whole run is skipped at
        // once.
        while (i + 1 < longFormat.size() && longFormat.at(i + 1) == QLatin1Char('t'))
            ++i;
        // An opening bracket right before the zone whose partner follows it frames nothing now.
        qsizetype open = result.size();
        while (open > 0 && result.at(open - 1) == QLatin1Char(' '))
            --open;
        qsizetype close = i + 1;
        while (close < longFormat.size() && longFormat.at(close) == QLatin1Char(' '))
            ++close;
        // Example "H:mm:ss (t)": at the "t", result is "H:mm:ss (" and close points at ")". The
        // two pair, so result is cut to "H:mm:ss ", and i moves onto ")", which the loop's ++i
        // then skips.
        if (open > 0 && isOpening(result.at(open - 1)) && close < longFormat.size()
            && closes(result.at(open - 1), longFormat.at(close))) {
            result.truncate(open - 1);
            i = close;
        }
        // Spaces that only separated the time from the zone go. A zone at the very start leaves
        // leading spaces, which the trim below removes.
        while (result.endsWith(QLatin1Char(' ')))
            result.chop(1);
    }
    result = result.trimmed();
    // A format without seconds is replaced by a fixed one, so every entry carries seconds whatever
    // the locale gives.
    if (!result.contains(QLatin1Char('s')))
        result = QStringLiteral("HH:mm:ss");
    return result;
}

const QString& EngineLog::timePrefix()
{
    // The returned reference is to the cached member; it changes only when a call falls in a new
    // wall-clock second.
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != m_prefixSecond) {
        m_prefixSecond = second;
        m_prefix
            = QLatin1Char('[') + m_locale.toString(QTime::currentTime(), m_timeFormat) + QStringLiteral("] ");
    }
    return m_prefix;
}
