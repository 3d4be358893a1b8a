// SPDX-License-Identifier: GPL-3.0-or-later
// What the command-line tests share: a finished run's output and the short songs they feed it.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <type_traits>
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

/// A finished run of the command-line program, its output as bytes.
struct CliRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline CliRun cli(const QStringList& args)
{
    QProcess process;
    process.start(VELA_CLI_PATH, args);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

/// This environment with home, settings, data and both model caches moved into `root`, so a run
/// neither reads nor writes the user's own.
inline QProcessEnvironment isolatedEnvironment(const QString& root)
{
    const QDir dir(root);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    env.insert("TORCH_HOME", dir.filePath("torch"));
    return env;
}

/// Every frame of the file at `path`, interleaved, as full-scale ints or as floats in ±1; its
/// format in `info`. Empty (and a test failure) when the file does not open.
template<typename Sample> std::vector<Sample> readFrames(const QString& path, SF_INFO& info)
{
    static_assert(std::is_same_v<Sample, int> || std::is_same_v<Sample, float>);
    info = {};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path.toStdString();
    if (!file)
        return {};
    std::vector<Sample> data(std::size_t(info.frames * info.channels));
    if constexpr (std::is_same_v<Sample, int>)
        sf_readf_int(file, data.data(), info.frames);
    else
        sf_readf_float(file, data.data(), info.frames);
    sf_close(file);
    return data;
}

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
