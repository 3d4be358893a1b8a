// SPDX-License-Identifier: GPL-3.0-or-later
// What the command-line tests share: a finished run's output and the short songs they feed it.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <sndfile.h>
#include <vector>

namespace CliRunSupport {

struct Result
{
    int exitCode = -1;
    QStringList stdoutLines;
    QString stderrText;

    /// Song name -> result word, from the batch's summary table.
    QMap<QString, QString> summary() const
    {
        QMap<QString, QString> rows;
        static const QRegularExpression row(
            QStringLiteral("^(.+?)\\s+(done|skipped|failed|cancelled|not started)\\s+\\d+\\s+\\S+$"));
        const qsizetype table = stderrText.lastIndexOf(QStringLiteral("\nSong "));
        for (const QString& line : stderrText.mid(table).split('\n')) {
            const auto match = row.match(line);
            if (match.hasMatch())
                rows.insert(match.captured(1), match.captured(2));
        }
        return rows;
    }
};

/// Writes `interleaved` as a 44.1 kHz stereo 16-bit WAV at `path` (its folder made) and returns
/// the path.
inline QString writeStereoSong(const QString& path, const std::vector<float>& interleaved)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    SF_INFO info {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    sf_writef_float(file, interleaved.data(), sf_count_t(interleaved.size() / 2));
    sf_close(file);
    return path;
}

} // namespace CliRunSupport
