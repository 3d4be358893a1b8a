// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/PathChecks.h"

#include "model/DestinationCheck.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace PathChecks {

QString executableRefusal(const QString& path)
{
    const QFileInfo file(path);
    if (file.isFile() && file.isExecutable())
        return {};
    return QStringLiteral("Not an executable file: ") + path;
}

QString destinationRefusal(const QString& path)
{
    return DestinationCheck::refusal(QFileInfo(path).absoluteFilePath()).value_or(QString());
}

QString invalidArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)decoder.decode(bytes);
        if (!decoder.hasError())
            continue;
        // Show the name with its undecodable bytes escaped, so the user can find the file.
        QString shown;
        for (const char byte : bytes) {
            const auto value = static_cast<unsigned char>(byte);
            if (value >= 0x20 && value < 0x7f)
                shown += QLatin1Char(byte);
            else
                shown += QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
        }
        return QStringLiteral("not valid UTF-8, so the file cannot be used under its name: %1 (rename it)")
            .arg(shown);
    }
    return {};
}

} // namespace PathChecks
