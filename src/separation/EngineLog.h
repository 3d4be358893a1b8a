// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <deque>

/// The engine's log: timestamped entries, oldest first, at most `kCapacity` of them.
/// Appending is O(1); the oldest entry is dropped once the log is full. Main thread only.
class EngineLog
{
public:
    static constexpr qsizetype kCapacity = 500;

    explicit EngineLog(const QLocale& locale = QLocale::system());

    /// Appends "[" + local time + "] " + text and returns that entry.
    QString append(const QString& text);
    void clear();

    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    /// The entries, oldest first (a copy).
    QStringList entries() const;

    /// The locale's time-of-day format with seconds and without a time zone: the "medium" style.
    static QString mediumTimeFormat(const QLocale& locale);

private:
    const QString& timePrefix();

    std::deque<QString> m_entries;
    QLocale m_locale;
    QString m_timeFormat;
    // Formatting the clock dominates the cost of an entry during a flood of output, so the
    // prefix is reused while the wall-clock second stays the same.
    qint64 m_prefixSecond = -1;
    QString m_prefix;
};
