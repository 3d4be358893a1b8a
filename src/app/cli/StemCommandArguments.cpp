// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/StemCommandArguments.h"

#include "app/cli/ArgumentReader.h"
#include "app/cli/PathChecks.h"
#include "model/DestinationCheck.h"

// Walks the arguments once. Anything not starting with '-' is a stem input. Every dash option
// needs a value and is tried in this order: -o/--output, then the command's hook, then the mix
// settings. The first error ends parsing. At the end the stems are checked as a set.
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
        // An option given as the last argument, with no value after it, is a usage error.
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

QString StemCommandArguments::outputRefusal(const QString& written, const QList<QUrl>& otherInputs) const
{
    // The output is renamed over whatever is there: never a device, a FIFO or a folder, and never
    // a file the command reads.
    if (const QString refusal = PathChecks::destinationRefusal(written); !refusal.isEmpty())
        return refusal;
    // Files are compared by identity through DestinationCheck, not by name, so a second path to a
    // stem is caught as well.
    for (const QUrl& stem : stems.sources()) {
        if (DestinationCheck::isSameFile(written, stem.toLocalFile()))
            return QStringLiteral("the output %1 is one of the stems; choose another file").arg(written);
    }
    for (const QUrl& input : otherInputs) {
        if (DestinationCheck::isSameFile(written, input.toLocalFile()))
            return QStringLiteral("the output %1 is one of the inputs; choose another file").arg(written);
    }
    return {};
}
