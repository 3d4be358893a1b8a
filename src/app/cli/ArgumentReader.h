// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

/// Walks a command's arguments: options with a value ("-o X", "--mix=X"), flags and positionals.
class ArgumentReader
{
public:
    explicit ArgumentReader(QStringList args)
        : m_args(std::move(args))
    {
    }

    bool atEnd() const { return m_index >= m_args.size(); }
    /// The next argument, consumed.
    QString next() { return m_args.value(m_index++); }
    /// The value of an option just read; "--opt=value" carries it inline, otherwise it is the
    /// next argument. Nothing when it is missing.
    std::optional<QString> valueOf(QString& option)
    {
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        if (option.startsWith(QLatin1String("--")) && equals > 0) {
            const QString value = option.mid(equals + 1);
            option.truncate(equals);
            return value;
        }
        if (atEnd())
            return std::nullopt;
        return next();
    }

private:
    QStringList m_args;
    qsizetype m_index = 0;
};
