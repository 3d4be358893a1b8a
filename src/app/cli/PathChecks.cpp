// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/PathChecks.h"

#include "model/DestinationCheck.h"

#include <QFile>
#include <QFileInfo>
#include <dirent.h>

namespace PathChecks {

QString executableRefusal(const QString& path)
{
    const QFileInfo file(path);
    // QFileInfo follows symlinks, so a link to an executable passes, while a folder with its
    // execute bit set does not.
    if (file.isFile() && file.isExecutable())
        return {};
    return QStringLiteral("Not an executable file: ") + path;
}

QString destinationRefusal(const QString& path)
{
    // An empty optional from DestinationCheck becomes an empty string, which means no refusal.
    return DestinationCheck::refusal(QFileInfo(path).absoluteFilePath()).value_or(QString());
}

namespace {

// The name with its undecodable bytes escaped, so the user can find the file.
QString shown(const QByteArray& bytes)
{
    // Printable ASCII is kept as is; every other byte becomes a lower-case \xNN escape, so byte
    // 0xE9 shows as "\xe9".
    QString text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7f)
            text += QLatin1Char(byte);
        else
            text += QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
    }
    return text;
}

} // namespace

QString invalidArgument(int argc, char** argv)
{
    // Starts at 1 to skip the program name, and reports only the first invalid argument.
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        if (!bytes.isValidUtf8())
            return QStringLiteral(
                "not valid UTF-8, so the file cannot be used under its name: %1 (rename it)")
                .arg(shown(bytes));
    }
    return {};
}

QString invalidWavNameIn(const QString& folder)
{
    // Lists the raw byte names with opendir, so undecodable names are seen as they are. A folder
    // that cannot be opened gives no reason here.
    DIR* listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return {};
    QString reason;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        // Only all-lower-case or all-upper-case extensions count: a name ending in ".Wav" is not
        // checked.
        const bool stem = name.endsWith(".wav") || name.endsWith(".WAV") || name.endsWith(".flac")
            || name.endsWith(".FLAC");
        if (stem && !name.isValidUtf8()) {
            reason = QStringLiteral(
                "a file name in %1 is not valid UTF-8, so the file cannot be used: %2 (rename it)")
                         .arg(folder, shown(name));
            // Reports only the first bad name.
            break;
        }
    }
    ::closedir(listing);
    return reason;
}

} // namespace PathChecks
