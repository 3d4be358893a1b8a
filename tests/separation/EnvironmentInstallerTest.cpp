// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Header of the engine's failure banner: the word FAILED followed by 25 rule characters. The
// footer is 36 of the same character.
const QString kRule25 = "✗ FAILED " + QString(25, QChar(0x2500));
const QString kRule36 = QString(36, QChar(0x2500));

// Rebuilds the log lines the engine writes for a failure: header, then each message line indented
// by two spaces, then footer. For two message lines that gives four entries, which is why the
// check below compares the last four log lines.
QStringList failedBanner(const QStringList& lines)
{
    QStringList banner {kRule25};
    for (const QString& line : lines)
        banner.append("  " + line);
    banner.append(kRule36);
    return banner;
}

} // namespace

// The first base candidate does not exist, so the install must skip it and use the fake whose pip
// succeeds.
TEST(EnvironmentInstaller, PipSuccessRemembersTheNewInterpreter)
{
    EngineHarness harness;
    const QString base = EngineHarness::fake("base-python-pip-ok");
    harness.environment.basePythonCandidates = {harness.path("missing/python3"), base};
    auto engine = harness.makeEngine();
    // This earlier entry is absent from the exact log expected below, so the install starts a log
    // of its own.
    engine->appendLog("earlier");
    QSignalSpy installing(engine.get(), &SeparationEngine::isInstallingBackendChanged);

    EXPECT_TRUE(await(engine->installDemucs()));

    const QString venv = harness.environment.venvDirectory;
    const QStringList log = withoutTimes(engine->logMessages());
    // The two streams are read independently; each keeps its own order.
    QStringList fromPipErrors = log;
    // Lines from pip's error stream carry the "[pip] " prefix. Because the two streams may
    // interleave in any order, they are compared separately.
    fromPipErrors.removeIf([](const QString& line) { return !line.startsWith("[pip] "); });
    EXPECT_EQ(fromPipErrors, QStringList({"[pip] WARNING: Retrying after connection broken"}));
    QStringList rest = log;
    rest.removeIf([](const QString& line) { return line.startsWith("[pip] "); });
    EXPECT_EQ(rest,
        QStringList({"── Loading: Installing demucs… ──", "Base Python: " + base,
            "Creating environment at " + venv + "…", "Virtual environment created ✓",
            "Installing demucs + imageio-ffmpeg (downloads ~300 MB model — please wait)…",
            "Collecting demucs", "  Downloading demucs-4.0.1.tar.gz (1.2 MB)", "Collecting imageio-ffmpeg",
            "Successfully installed demucs-4.0.1 imageio-ffmpeg-0.4.9 soundfile-0.12.1",
            "✓ demucs installed successfully!"}));
    // After a success the stage returns to idle and the new environment's interpreter becomes the
    // cached path.
    EXPECT_EQ(engine->stage(), SeparationStage::idle());
    EXPECT_EQ(engine->cachedPythonPath(), venv + "/bin/python3");
    EXPECT_FALSE(engine->isInstallingBackend());
    // The signal fires twice: once when the install starts and once when it ends.
    EXPECT_EQ(installing.count(), 2);

    // The next separation uses the new environment at once, without scanning.
    const StemTrackList tracks = await(engine->run(harness.request({"vocals"})));
    // A one-kind request yields two tracks: vocals plus the "other" that every harness request
    // includes.
    EXPECT_EQ(tracks.size(), 2);
    const QStringList runLog = withoutTimes(engine->logMessages());
    // The run's first line checks backends with the cached path directly, which shows that no scan
    // took place.
    EXPECT_EQ(runLog.first(), "Checking backends with " + venv + "/bin/python3...");
    EXPECT_FALSE(runLog.contains("Scanning for Python + AI backend..."));
}

TEST(EnvironmentInstaller, PipArgumentsAndFailure)
{
    EngineHarness harness;
    harness.environment.basePythonCandidates = {EngineHarness::fake("base-python-pip-fails")};
    // While this variable is set, the fakes append one JSON line per call to this file, holding
    // arguments, cwd and safepath.
    qputenv("VELA_FAKE_RECORD", harness.path("calls.jsonl").toUtf8());
    auto engine = harness.makeEngine();
    // A path cached before the install must survive a failed install unchanged.
    engine->setCachedPythonPath(QStringLiteral("/earlier/python3"));

    EXPECT_FALSE(await(engine->installDemucs()));
    qunsetenv("VELA_FAKE_RECORD");

    const QString failure = "pip install demucs failed.\nCheck the log for details.";
    EXPECT_EQ(engine->stage(), SeparationStage::failed(failure));
    EXPECT_EQ(engine->cachedPythonPath(), QStringLiteral("/earlier/python3"));
    EXPECT_FALSE(engine->isInstallingBackend());
    const QStringList log = withoutTimes(engine->logMessages());
    EXPECT_TRUE(log.contains("[pip] ERROR: Could not find a version that satisfies the requirement demucs"));
    // The two-line failure text becomes the two indented banner lines, and the banner closes the
    // log.
    EXPECT_EQ(
        log.mid(log.size() - 4), failedBanner({"pip install demucs failed.", "Check the log for details."}));

    QFile record(harness.path("calls.jsonl"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QList<QByteArray> calls = record.readAll().trimmed().split('\n');
    // Exactly two recorded calls, venv creation and pip install; nothing further runs once pip
    // fails.
    ASSERT_EQ(calls.size(), 2);
    const auto argumentsOf = [](const QByteArray& line) {
        QStringList list;
        for (const QJsonValue v : QJsonDocument::fromJson(line).object().value("arguments").toArray())
            list.append(v.toString());
        return list;
    };
    EXPECT_EQ(argumentsOf(calls.at(0)), QStringList({"-m", "venv", harness.environment.venvDirectory}));
    EXPECT_EQ(argumentsOf(calls.at(1)), QStringList({"install", "demucs", "imageio-ffmpeg", "soundfile"}));
    // Both start in a private folder; pip keeps the usual module path, which package builds need.
    for (const QByteArray& call : calls) {
        const QJsonObject fields = QJsonDocument::fromJson(call).object();
        EXPECT_TRUE(ranInPrivateFolder(fields.value("cwd").toString())) << call.toStdString();
    }
    // The recorded safepath is "1" for the venv call and empty for the pip call.
    EXPECT_EQ(QJsonDocument::fromJson(calls.at(0)).object().value("safepath").toString(), "1");
    EXPECT_EQ(QJsonDocument::fromJson(calls.at(1)).object().value("safepath").toString(), "");
}

// Failures before pip is reached: no base interpreter anywhere, even through the login shell, and
// a base without the venv module. Each leaves no cached path but still opens the log with the
// Loading header.
TEST(EnvironmentInstaller, EarlyFailures)
{
    struct Case
    {
        const char* name;
        QStringList bases;
        QStringList shells;
        QString text;
    };
    const Case cases[] = {
        {"no base interpreter", {"/nowhere/python3"}, {EngineHarness::fake("probe-none")},
            "No Python 3 found.\n\nInstall it:\n  brew install python3\nor from python.org"},
        {"no venv module", {EngineHarness::fake("base-python-no-venv")}, {},
            "Could not create Python virtual environment."},
    };
    for (const Case& c : cases) {
        // A fresh harness per case, so folders, fakes and cached paths never carry over between
        // cases.
        EngineHarness harness;
        harness.environment.basePythonCandidates = c.bases;
        harness.environment.loginShells = c.shells;
        auto engine = harness.makeEngine();
        EXPECT_FALSE(await(engine->installDemucs())) << c.name;
        EXPECT_EQ(engine->stage(), SeparationStage::failed(c.text)) << c.name;
        EXPECT_FALSE(engine->isInstallingBackend()) << c.name;
        EXPECT_FALSE(engine->cachedPythonPath().has_value()) << c.name;
        EXPECT_EQ(withoutTimes(engine->logMessages()).first(), "── Loading: Installing demucs… ──") << c.name;
    }
}

// The only listed base is missing, so the install falls back to asking the login shell, which
// resolves the link placed in the harness home's bin folder.
TEST(EnvironmentInstaller, BaseInterpreterFromTheLoginShellWhenNoneIsListed)
{
    EngineHarness harness;
    harness.environment.basePythonCandidates = {harness.path("missing/python3")};
    harness.environment.loginShells = {EngineHarness::fake("shell-banner")};
    QDir().mkpath(harness.environment.homeDirectory + "/bin");
    ASSERT_TRUE(QFile::link(
        EngineHarness::fake("base-python-pip-ok"), harness.environment.homeDirectory + "/bin/python3"));
    auto engine = harness.makeEngine();

    EXPECT_TRUE(await(engine->installDemucs()));
    EXPECT_TRUE(withoutTimes(engine->logMessages())
                    .contains("Base Python: " + harness.environment.homeDirectory + "/bin/python3"));
}

TEST(EnvironmentInstaller, ASecondRequestWhileInstallingIsIgnored)
{
    EngineHarness harness;
    harness.environment.basePythonCandidates = {EngineHarness::fake("base-python-pip-ok")};
    auto engine = harness.makeEngine();

    // The first install is already under way when the call returns, as the next check shows. A
    // second request made meanwhile resolves to false, and the environment is created only once.
    auto first = engine->installDemucs();
    EXPECT_TRUE(engine->isInstallingBackend());
    EXPECT_FALSE(await(engine->installDemucs()));
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_EQ(withoutTimes(engine->logMessages()).count("Virtual environment created ✓"), 1);
}

TEST(EnvironmentInstaller, InstallEndsWhenTheEngineGoesAwayDuringPip)
{
    EngineHarness harness;
    harness.environment.basePythonCandidates = {EngineHarness::fake("base-python-pip-ok")};
    auto engine = harness.makeEngine();
    // This variable makes the fake pip pause and log a line with its pid. The loop waits up to 10
    // s for that line, so the engine is destroyed while pip is actually running.
    qputenv("VELA_FAKE_PIP_PAUSE", "30");
    auto install = engine->installDemucs();
    const bool pipRuns = QTest::qWaitFor(
        [&] {
            const QStringList log = engine->logMessages();
            return std::any_of(log.cbegin(), log.cend(),
                [](const QString& entry) { return entry.contains("pausing, pid "); });
        },
        10000);
    // Unset at once so that fakes started later in this process do not pause.
    qunsetenv("VELA_FAKE_PIP_PAUSE");
    ASSERT_TRUE(pipRuns);

    // As on Ctrl-C: the install neither stays suspended forever nor touches the engine it lost.
    engine.reset();
    // Destroying the engine must finish the task on the spot, without waiting out pip's pause, and
    // the task's result is false.
    ASSERT_TRUE(install.isReady());
    EXPECT_FALSE(await(std::move(install)));
}
