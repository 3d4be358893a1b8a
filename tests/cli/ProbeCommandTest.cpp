// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Holds one run of the probe command: its exit code, each non-empty line of standard output, and
// standard error as text for failure messages.
struct Probe
{
    // Starts at -1 and is overwritten with the process exit code after the wait.
    int exitCode = -1;
    // With --json each entry is expected to be one whole JSON object, one per probed file.
    QList<QByteArray> lines;
    QString errors;
};

// Runs the command-line binary as "probe --json" followed by the given paths and waits up to 30
// seconds; a timeout is only recorded as a failure, so the caller's checks still run on whatever
// output was read.
Probe probe(const QStringList& files)
{
    QProcess cli;
    cli.start(VELA_CLI_PATH, QStringList {"probe", "--json"} + files);
    // A FIFO that were opened would block the command here.
    EXPECT_TRUE(cli.waitForFinished(30000));
    Probe result;
    result.exitCode = cli.exitCode();
    // Splitting on '\n' and dropping empty pieces ignores the trailing newline, but a name printed
    // with a raw newline would show up here as extra lines.
    for (const QByteArray& line : cli.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            result.lines.append(line);
    }
    result.errors = QString::fromUtf8(cli.readAllStandardError());
    return result;
}

} // namespace

// Builds a 2.5 s stereo AAC tone with the ffmpeg program under a non-ASCII name, plus a byte copy
// named ".hidden", then probes both in one call; the output lines are read in the order the paths
// were given.
TEST(ProbeCommand, PrintsOneJsonObjectPerLineWithTheDecodedFacts)
{
    QTemporaryDir dir;
    // The name holds non-ASCII letters and a space, so path and name must come back as the same
    // UTF-8 text.
    const QString path = dir.filePath(QString::fromUtf8("Ünïcode song.m4a"));
    ASSERT_EQ(QProcess::execute("ffmpeg",
                  {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "sine=frequency=330:sample_rate=48000:duration=2.5", "-ac", "2", "-c:a", "aac", path}),
        0);
    const QString hidden = dir.filePath(".hidden");
    ASSERT_TRUE(QFile::copy(path, hidden));

    const Probe result = probe({path, hidden});
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    ASSERT_EQ(result.lines.size(), 2);
    const QJsonObject info = QJsonDocument::fromJson(result.lines.at(0)).object();
    // keys() returns the keys sorted, so this pins the exact set of ten fields whatever order they
    // are printed in; the startsWith check below pins "path" as the first field printed.
    EXPECT_EQ(info.keys(),
        (QStringList {"channelCount", "channelText", "durationSeconds", "durationText", "format", "name",
            "path", "readable", "sampleRateHz", "sampleRateText"}));
    EXPECT_TRUE(result.lines.at(0).startsWith("{\"path\":"));
    EXPECT_EQ(info["path"].toString(), path);
    EXPECT_EQ(info["name"].toString(), QString::fromUtf8("Ünïcode song"));
    EXPECT_EQ(info["format"].toString(), "m4a");
    EXPECT_DOUBLE_EQ(info["sampleRateHz"].toDouble(), 48000.0);
    EXPECT_EQ(info["channelCount"].toInt(), 2);
    // 0.05 s of slack lets the encoded file run slightly longer or shorter than the 2.5 s
    // requested.
    EXPECT_NEAR(info["durationSeconds"].toDouble(), 2.5, 0.05);
    // 2.5 seconds shows as "0:02", so the text drops the fraction rather than rounding up to
    // "0:03".
    EXPECT_EQ(info["durationText"].toString(), "0:02");
    // 48000 Hz is shown in kHz with one decimal: 48000 / 1000 gives "48.0 kHz".
    EXPECT_EQ(info["sampleRateText"].toString(), "48.0 kHz");
    EXPECT_EQ(info["channelText"].toString(), "Stereo");
    EXPECT_TRUE(info["readable"].toBool());
    // A name that starts with a dot is the whole name, not an extension.
    const QJsonObject dotted = QJsonDocument::fromJson(result.lines.at(1)).object();
    EXPECT_EQ(dotted["name"].toString(), ".hidden");
    EXPECT_EQ(dotted["format"].toString(), "");
}

// The FIFO is named like audio, so only its file type can mark it as special; opening it with no
// writer would hang, which is what the 30-second wait in probe() would catch.
TEST(ProbeCommand, SpecialAndUnreadableFilesAreReportedWithoutBlocking)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString text = dir.filePath("notes.wav");
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not audio at all\n");
    notes.close();

    struct Case
    {
        QString path;
        QString error;
        bool line; // a JSON line with "readable": false
    };
    // The FIFO, the temporary directory itself and the character device /dev/zero get only an
    // error; the text file is regular, so it still gets a JSON line marked unreadable.
    const Case cases[] = {
        {fifo, "Not a regular file: " + fifo, false},
        {dir.path(), "Not a regular file: " + dir.path(), false},
        {"/dev/zero", "Not a regular file: /dev/zero", false},
        {text, "Not readable as audio: " + text, true},
    };
    for (const Case& c : cases) {
        const Probe result = probe({c.path});
        // Exit code 1 marks files that could not be probed, apart from 2 for usage errors.
        EXPECT_EQ(result.exitCode, 1) << c.path.toStdString();
        EXPECT_TRUE(result.errors.contains(c.error)) << result.errors.toStdString();
        ASSERT_EQ(result.lines.size(), c.line ? 1 : 0) << c.path.toStdString();
        if (c.line) {
            const QJsonObject info = QJsonDocument::fromJson(result.lines.first()).object();
            // toBool(true) defaults to true, so a missing "readable" key fails this check instead
            // of passing as false.
            EXPECT_FALSE(info["readable"].toBool(true));
            // Unknown, not made up.
            for (const char* key : {"sampleRateHz", "channelCount", "durationSeconds", "sampleRateText",
                     "channelText", "durationText"})
                EXPECT_TRUE(info[key].isNull()) << key;
        }
    }
}

// A newline, a tab, an ANSI escape sequence and U+0085 in the name must not break the
// tab-separated output; each is printed as an escape so the file keeps one line.
TEST(ProbeCommand, ControlCharactersInNamesAreEscapedSoEachFileKeepsOneLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8("two\nlines\tand \x1b[31mred\u0085.wav"));
    ASSERT_EQ(QProcess::execute("ffmpeg",
                  {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "sine=frequency=330:sample_rate=44100:duration=0.5", "-ac", "1", path}),
        0);
    QProcess cli;
    cli.start(VELA_CLI_PATH, {"probe", path});
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 0);
    const QString name = "two\\nlines\\tand \\x1b[31mred\\u{85}";
    // Without --json the line is path, name, format, sample rate, channels and duration separated
    // by tabs; the path is escaped the same way, and 0.5 s of 44.1 kHz mono shows as "0:00".
    EXPECT_EQ(QString::fromUtf8(cli.readAllStandardOutput()),
        dir.path() + "/" + name + ".wav\t" + name + "\twav\t44.1 kHz\tMono\t0:00\n");
}

TEST(ProbeCommand, WithoutAFileIsAUsageError)
{
    QProcess cli;
    cli.start(VELA_CLI_PATH, {"probe"});
    ASSERT_TRUE(cli.waitForFinished(30000));
    // Exit code 2 is the usage-error code, as opposed to 1 for files that could not be probed.
    EXPECT_EQ(cli.exitCode(), 2);
}
