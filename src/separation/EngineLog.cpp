// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/EngineLog.h"

#include <QDateTime>
#include <QTime>

EngineLog::EngineLog(const QLocale& locale)
    : m_locale(locale)
    , m_timeFormat(mediumTimeFormat(locale))
{
}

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

QStringList EngineLog::entries() const
{
    QStringList list;
    list.reserve(size());
    for (const QString& entry : m_entries)
        list.append(entry);
    return list;
}

QString EngineLog::mediumTimeFormat(const QLocale& locale)
{
    // The long format is the medium one plus a time zone ("t" runs outside quotes); drop the
    // zone and the spaces that led up to it.
    const QString longFormat = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < longFormat.size(); ++i) {
        const QChar c = longFormat.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            result.append(c);
            continue;
        }
        if (!quoted && c == QLatin1Char('t')) {
            while (result.endsWith(QLatin1Char(' ')))
                result.chop(1);
            continue;
        }
        result.append(c);
    }
    result = result.trimmed();
    if (!result.contains(QLatin1Char('s')))
        result = QStringLiteral("HH:mm:ss");
    return result;
}

const QString& EngineLog::timePrefix()
{
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != m_prefixSecond) {
        m_prefixSecond = second;
        m_prefix
            = QLatin1Char('[') + m_locale.toString(QTime::currentTime(), m_timeFormat) + QStringLiteral("] ");
    }
    return m_prefix;
}
