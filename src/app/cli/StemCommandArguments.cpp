// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/StemCommandArguments.h"

#include "app/cli/ArgumentReader.h"

QString StemCommandArguments::parse(const QStringList& args, const OwnOption& own)
{
    ArgumentReader reader(args);
    while (!reader.atEnd()) {
        QString arg = reader.next();
        if (!arg.startsWith(QLatin1Char('-'))) {
            if (const QString error = stems.take(arg); !error.isEmpty())
                return error;
            continue;
        }
        const auto value = reader.valueOf(arg);
        if (!value)
            return QStringLiteral("%1 needs a value").arg(arg);
        QString error;
        if (arg == QLatin1String("-o") || arg == QLatin1String("--output")) {
            output = *value;
        } else if (own && own(arg, *value, &error)) {
            if (!error.isEmpty())
                return error;
        } else if (!mix.takeOption(arg, *value, &error)) {
            return error;
        }
    }
    return stems.check();
}
