// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/SeparationRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Builds the path of a fake interpreter script in the test data's interpreters folder;
// VELA_TEST_DATA is a string literal, so it joins the literal at compile time.
QString fake(const char* name)
{
    return QStringLiteral(VELA_TEST_DATA "/interpreters/") + QString::fromLatin1(name);
}

// What one command-line run left behind.
struct Result
{
    // Stays -1 when the process did not exit normally, for instance after a crash or a signal, so
    // a non-normal exit never matches an expected code.
    int exitCode = -1;
    QStringList lines; ///< standard output, without the log's time prefixes
    QString errors;
};

// Cuts everything up to and including the first "] " from each non-empty line, so "[x] Checking"
// becomes "Checking"; a line without "] " gets indexOf -1 and loses only its first character.
QStringList withoutTimes(const QString& output)
{
    QStringList lines;
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts))
        lines.append(line.mid(line.indexOf("] ") + 2));
    return lines;
}

class BackendCommandsTest : public ::testing::Test
{
protected:
    // The user's real settings, data and home folders stay out of reach.
    void start(QProcess& cli, const QStringList& args, const QByteArray& pipPause = {})
    {
        // HOME and the XDG folders point into the temporary directory, so the settings file and
        // the virtual environment the CLI writes land where venv() and the settings test look for
        // them.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_dir.filePath("home"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        // Set only when asked for; the interrupt test passes "30" so the fake pip pauses long
        // enough to be interrupted.
        if (!pipPause.isEmpty())
            env.insert("VELA_FAKE_PIP_PAUSE", QString::fromLatin1(pipPause));
        cli.setProcessEnvironment(env);
        cli.start(VELA_CLI_PATH, args);
        ASSERT_TRUE(cli.waitForStarted());
    }

    // Waits up to a minute, then reads standard output and standard error separately, so the order
    // between the two streams is not kept.
    Result run(const QStringList& args)
    {
        QProcess cli;
        start(cli, args);
        EXPECT_TRUE(cli.waitForFinished(60000));
        Result result;
        result.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
        result.lines = withoutTimes(QString::fromUtf8(cli.readAllStandardOutput()));
        result.errors = QString::fromUtf8(cli.readAllStandardError());
        return result;
    }

    // The environment folder the CLI is expected to create under the redirected XDG_DATA_HOME.
    QString venv() const { return m_dir.filePath("data/VELA Divud/venv"); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(BackendCommandsTest, BackendsPrintsTheCheckAndSucceedsWhenABackendIsThere)
{
    const Result result = run({"backends", "--python", fake("demucs-happy")});
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    // The run succeeds although spleeter is missing: one working backend is enough.
    EXPECT_EQ(result.lines,
        QStringList({"Using configured Python: " + fake("demucs-happy"),
            "Checking backends with " + fake("demucs-happy") + "...", "  demucs: ✓ OK",
            "  spleeter: not installed → pip3 install spleeter"}));
    EXPECT_TRUE(result.errors.isEmpty());
}

TEST_F(BackendCommandsTest, BackendsFailsWithTheRunnersTextWhenNoneIsInstalled)
{
    const Result result = run({"backends", "--python", fake("probe-none")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.lines.last(), "  demucs: not installed → pip3 install demucs");
    // The CLI's error text must equal the runner's own message plus one newline.
    EXPECT_EQ(result.errors, SeparationRunner::noBackendText(fake("probe-none")) + "\n");
}

TEST_F(BackendCommandsTest, BackendsUsesTheInterpreterFromTheSettings)
{
    // Written at the path the CLI reads under the redirected XDG_CONFIG_HOME; sync() flushes it
    // before the process starts.
    QSettings settings(m_dir.filePath("config/VELA/VELA Divud.conf"), QSettings::IniFormat);
    settings.setValue("vela.pythonPath", fake("spleeter-only"));
    settings.sync();
    const Result result = run({"backends"});
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    // value() yields an empty string on a short list, so a missing line fails the check instead of
    // crashing.
    EXPECT_EQ(result.lines.value(0), "Using configured Python: " + fake("spleeter-only"));
    EXPECT_EQ(result.lines.value(2), "  spleeter: ✓ OK");
}

TEST_F(BackendCommandsTest, UsageErrorsExitWithTwo)
{
    // Each case must be rejected before any work: exit code 2, exactly one error line and no
    // standard output.
    const QStringList cases[] = {
        {"backends", "--frobnicate", "x"},
        {"backends", "--python"},
        {"backends", "extra"},
        {"install-backend", "extra"},
        {"install-backend", "--base-python", "/no/such/python3"},
        {"backends", "--python", "/no/such/python3"},
    };
    for (const QStringList& args : cases) {
        const Result result = run(args);
        EXPECT_EQ(result.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(result.errors.count('\n'), 1) << result.errors.toStdString();
        // Only the last case matches: the install-backend case has "--base-python" as its second
        // argument.
        if (args.value(1) == "--python" && args.size() == 3) {
            EXPECT_TRUE(result.errors.contains("Not an executable file: /no/such/python3"));
        }
        EXPECT_TRUE(result.lines.isEmpty());
    }
}

TEST_F(BackendCommandsTest, InstallBackendPrintsPipAndSucceeds)
{
    const QString base = fake("base-python-pip-ok");
    const Result result = run({"install-backend", "--base-python", base});
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    // Only the first four lines are fixed; pip's own lines follow and are checked by content.
    EXPECT_EQ(result.lines.mid(0, 4),
        QStringList({"── Loading: Installing demucs… ──", "Base Python: " + base,
            "Creating environment at " + venv() + "…", "Virtual environment created ✓"}));
    EXPECT_TRUE(result.lines.contains("Collecting imageio-ffmpeg"));
    EXPECT_TRUE(result.lines.contains("[pip] WARNING: Retrying after connection broken"));
    EXPECT_EQ(result.lines.last(), "✓ demucs installed successfully!");
    EXPECT_TRUE(QFileInfo(venv() + "/bin/pip").isExecutable());
}

TEST_F(BackendCommandsTest, InstallBackendFailsWithOne)
{
    const Result result = run({"install-backend", "--base-python", fake("base-python-pip-fails")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(
        result.lines.contains("[pip] ERROR: Could not find a version that satisfies the requirement demucs"));
    EXPECT_EQ(result.errors, "pip install demucs failed.\nCheck the log for details.\n");
}

TEST_F(BackendCommandsTest, InstallBackendStreamsAndStopsPipOnInterrupt)
{
    QProcess cli;
    start(cli, {"install-backend", "--base-python", fake("base-python-pip-ok")}, "30");
    // pip's first lines are on screen while pip is still working.
    QByteArray output;
    qint64 pipPid = 0;
    // Accumulates output until the fake pip's "pausing, pid " line (13 characters, hence the
    // offset) is complete up to its newline, so a pid still arriving in pieces is never parsed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += cli.readAllStandardOutput();
            const qsizetype at = output.indexOf("pausing, pid ");
            if (at >= 0 && output.indexOf('\n', at) > 0)
                pipPid = output.mid(at + 13, output.indexOf('\n', at) - at - 13).toLongLong();
            return pipPid > 0;
        },
        20000));
    EXPECT_EQ(cli.state(), QProcess::Running);
    EXPECT_TRUE(output.contains("Collecting demucs\n"));

    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(10000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    // 130 is 128 plus SIGINT's number 2, the usual exit code after an interrupt.
    EXPECT_EQ(cli.exitCode(), 130);
    // The pip child must be gone too, judged by its /proc entry disappearing.
    EXPECT_TRUE(QTest::qWaitFor(
        [pipPid] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pipPid)); }, 5000));
}
