// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/SeparationRunner.h"

#include "EngineHarness.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The calls a fake interpreter recorded (arguments and the size of its first argument's file).
QList<QJsonObject> recordedCalls(const QString& path)
{
    // Each line holds one JSON object from one interpreter call. A missing file yields an empty
    // list, which later tests read as "the interpreter was never started".
    QList<QJsonObject> calls;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Skips the empty piece after the final line feed, so it is not parsed into an empty
        // object.
        if (!line.isEmpty())
            calls.append(QJsonDocument::fromJson(line).object());
    }
    return calls;
}

// Turns the recorded "arguments" array back into strings. A missing key gives an empty list.
QStringList arguments(const QJsonObject& call)
{
    QStringList list;
    for (const QJsonValue value : call.value("arguments").toArray())
        list.append(value.toString());
    return list;
}

// Sets an environment variable for the children of one test.
class ScopedVariable
{
public:
    // Sets the variable in this process so children started during the test inherit it. The
    // destructor unsets it rather than restoring any earlier value.
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name)
    {
        qputenv(name, value);
    }
    ~ScopedVariable() { qunsetenv(m_name); }

private:
    // Holds only the pointer, so callers pass string literals that live longer than the object.
    const char* m_name;
};

// Waits until a log entry matches "<word> <number>" and returns the number.
qint64 waitForAnnouncedPid(SeparationEngine& engine, const QString& word)
{
    // Matches an entry ending in "] <word> <digits>". The word is spliced in unescaped, so callers
    // pass plain words such as "pid" or "grandchild".
    const QRegularExpression pattern("\\] " + word + " (\\d+)$");
    qint64 pid = 0;
    // A timeout leaves pid at 0, which the callers check.
    (void)QTest::qWaitFor(
        [&] {
            // Rescans the whole log on every poll, so the last matching entry wins.
            for (const QString& entry : engine.logMessages()) {
                const auto match = pattern.match(entry);
                if (match.hasMatch())
                    pid = match.captured(1).toLongLong();
            }
            return pid != 0;
        },
        10000);
    return pid;
}

// True while the process exists and is not a zombie.
bool isRunning(qint64 pid)
{
    // Reads the Linux process table. A missing entry means the process has gone and been reaped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may itself contain ')' or spaces, so the last ')' marks its
    // end. The state letter sits two bytes after it, past one space, and "Z" means a zombie.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

bool waitUntilGone(qint64 pid)
{
    // Polls for up to 5 s while the event loop keeps running.
    return QTest::qWaitFor([pid] { return !isRunning(pid); }, 5000);
}

// The conventional "nobody" account: a user other than the one running the tests.
constexpr uid_t kOtherUser = 65534;

// Counts exact whole-line matches, used to prove a banner appears a set number of times.
int count(const QStringList& lines, const QString& line)
{
    return static_cast<int>(lines.count(line));
}

} // namespace

TEST(SeparationRunner, SuccessfulDemucsRunLogsInTheDocumentedOrder)
{
    EngineHarness harness;
    const QString python = EngineHarness::fake("demucs-happy");
    // The first candidate does not exist, so the scan must skip it and settle on the fake.
    harness.environment.pythonCandidates = {harness.path("nothing/python3"), python};
    const ScopedVariable record("VELA_FAKE_RECORD", harness.path("calls.jsonl").toUtf8());
    auto engine = harness.makeEngine();
    // This entry is absent from the expected log below, so starting a run clears the log first.
    engine->appendLog("from an earlier run");

    const SeparationRequest request = harness.request({"vocals", "drums"});
    const StemTrackList tracks = await(engine->run(request));

    const QString folder = harness.stemFolder();
    const QString input = harness.path("Song.mp3");
    // The exact log of one run, timestamps stripped. It covers the interpreter scan, the backend
    // probe with pip advice for the missing backend, the choice, then each stage banner, progress
    // line and stem announcement from the child, in the order they arrive.
    const QStringList expected {
        "Scanning for Python + AI backend...",
        "  Checking " + python,
        "  ✓ Using " + python,
        "Checking backends with " + python + "...",
        "  demucs: ✓ OK",
        "  spleeter: not installed → pip3 install spleeter",
        "Backends available: demucs",
        "Selected backend: demucs, model: htdemucs",
        "── Loading: htdemucs ──",
        R"({"type": "start", "input": ")" + input + R"(", "vader": ["vocals", "drums", "other"]})",
        "[ffmpeg] /tmp/vela_ff_test/ffmpeg",
        "[convert] .mp3 → WAV...",
        "[convert] OK",
        "── Loading: Loading Demucs ──",
        "Stage: Loading Demucs",
        "[demucs-api] Loading model (downloads on first run)...",
        "   progress: 15%",
        "[demucs-api] Reading: vela_0123abcd.wav",
        "   progress: 28%",
        "── Loading: Separating audio — may take several minutes ──",
        "Stage: Separating audio — may take several minutes",
        "   progress: 30%",
        "   progress: 82%",
        "── Loading: Saving stems ──",
        "Stage: Saving stems",
        "── Saving stem files ──",
        "Stem ready: drums",
        "   progress: 85%",
        "── Saving stem files ──",
        "Stem ready: vocals",
        "   progress: 88%",
        "── Saving stem files ──",
        "Stem ready: other",
        "   progress: 92%",
        "   progress: 97%",
        "[demucs-api] Done: 3 stem(s)",
        "Complete. Files: 3",
        "── Building 'other' track ──",
        "✓ Done — 3 stem(s)",
    };
    EXPECT_EQ(withoutTimes(engine->logMessages()), expected);

    // Stems are announced in the child's order (drums, vocals, other). The returned tracks below
    // come back re-sorted by rank (vocals, drums, other).
    const QList<QUrl> announced {QUrl::fromLocalFile(folder + "/drums.wav"),
        QUrl::fromLocalFile(folder + "/vocals.wav"), QUrl::fromLocalFile(folder + "/other.wav")};
    EXPECT_EQ(engine->stage(), SeparationStage::complete(announced));
    ASSERT_EQ(tracks.size(), 3);
    EXPECT_EQ(tracks.at(0)->category().id, "vocals");
    EXPECT_EQ(tracks.at(1)->category().id, "drums");
    EXPECT_EQ(tracks.at(2)->category().id, "other");
    for (const QUrl& url : announced)
        EXPECT_TRUE(QFileInfo::exists(url.toLocalFile())) << url.toLocalFile().toStdString();
    EXPECT_EQ(engine->currentModel(), "htdemucs");
    // The last progress line seen was 97%, so the value stays at 0.97 rather than jumping to 1.
    EXPECT_EQ(engine->progressValue(), 0.97);
    // The interpreter found by the scan is remembered for later runs.
    EXPECT_EQ(engine->cachedPythonPath(), python);

    // The interpreter ran the whole script from a private folder in the temporary folder, which is
    // clean again.
    const QList<QJsonObject> calls = recordedCalls(harness.path("calls.jsonl"));
    ASSERT_EQ(calls.size(), 1);
    const QStringList args = arguments(calls.first());
    ASSERT_EQ(args.size(), 10);
    // The script path is a fresh "vela_run_" folder inside the temporary folder, holding a file
    // named with an uppercase UUID.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(harness.environment.temporaryDirectory)
        + "/vela_run_[^/]+/vela_sep_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.py$")
                    .match(args.at(0))
                    .hasMatch())
        << args.at(0).toStdString();
    // The recorded size equals the embedded script's size, so the whole script was on disk before
    // the interpreter opened it.
    EXPECT_EQ(calls.first().value("size").toInteger(), SeparationRunner::scriptText().size());
    EXPECT_GT(SeparationRunner::scriptText().size(), 0);
    // After the script path, the arguments are the song, the output folder, the backend and model,
    // and the stems with "other" appended.
    EXPECT_EQ(args.mid(1),
        QStringList({input, "--output", folder, "--backend", "demucs", "--model", "htdemucs", "--stems",
            "vocals,drums,other"}));
    // The private run folder is removed once the run ends.
    EXPECT_TRUE(QDir(harness.environment.temporaryDirectory).isEmpty());
    // Neither the interpreter nor what it starts looks for modules in a folder the user chose.
    EXPECT_TRUE(ranInPrivateFolder(calls.first().value("cwd").toString()))
        << calls.first().value("cwd").toString().toStdString();
    EXPECT_EQ(calls.first().value("safepath").toString(), "1");
}

TEST(SeparationRunner, ModelFollowsBackendAndWantedKinds)
{
    struct Case
    {
        const char* fake;
        QSet<QString> ids;
        const char* backend;
        const char* model;
    };
    // The same choice rules as the planning table, now checked through a real run with fakes that
    // report demucs or only spleeter.
    const Case cases[] = {
        {"demucs-happy", {"vocals", "guitar"}, "demucs", "htdemucs_6s"},
        {"spleeter-only", {"drums", "bass"}, "spleeter", "5stems"},
        {"spleeter-only", {"vocals"}, "spleeter", "2stems"},
    };
    for (const Case& c : cases) {
        EngineHarness harness;
        const ScopedVariable record("VELA_FAKE_RECORD", harness.path("calls.jsonl").toUtf8());
        auto engine = harness.makeEngine();
        // An override path skips the interpreter scan, so no candidate list is needed here.
        engine->setPythonOverridePath(EngineHarness::fake(c.fake));
        const StemTrackList tracks = await(engine->run(harness.request(c.ids)));
        const QString selected = QStringLiteral("Selected backend: %1, model: %2").arg(c.backend, c.model);
        EXPECT_TRUE(withoutTimes(engine->logMessages()).contains(selected)) << c.model;
        const QList<QJsonObject> calls = recordedCalls(harness.path("calls.jsonl"));
        ASSERT_EQ(calls.size(), 1) << c.model;
        // Arguments 4 to 7 follow the script path, the song and "--output" with its folder.
        EXPECT_EQ(
            arguments(calls.first()).mid(4, 4), QStringList({"--backend", c.backend, "--model", c.model}));
        EXPECT_EQ(engine->stage().kind(), SeparationStage::Kind::complete) << c.model;
        if (QString::fromLatin1(c.backend) == "spleeter") {
            // Spleeter's accompaniment becomes the "other" track, sorted after the vocals.
            ASSERT_EQ(tracks.size(), 2);
            EXPECT_EQ(tracks.at(0)->displayName(), "Vocals");
            EXPECT_EQ(tracks.at(1)->category().id, "other");
            EXPECT_EQ(tracks.at(1)->displayName(), "Other");
        }
    }
}

TEST(SeparationRunner, FailuresEndWithTheirTextAndNoTracks)
{
    struct Case
    {
        const char* name;
        std::function<void(EngineHarness&, SeparationEngine&)> setUp;
        std::function<QString(const EngineHarness&)> text;
    };
    // Each case gives a set-up that makes the run fail and the exact stage text expected. An empty
    // text means only a prefix can be checked.
    const Case cases[] = {
        {"no interpreter", [](EngineHarness&, SeparationEngine&) {},
            [](const EngineHarness&) { return SeparationRunner::noPythonText(); }},
        {"no backend",
            [](EngineHarness&, SeparationEngine& engine) {
                engine.setPythonOverridePath(EngineHarness::fake("probe-none"));
            },
            [](const EngineHarness&) {
                return SeparationRunner::noBackendText(EngineHarness::fake("probe-none"));
            }},
        {"script error then exit 1",
            [](EngineHarness&, SeparationEngine& engine) {
                engine.setPythonOverridePath(EngineHarness::fake("error-exit"));
            },
            [](const EngineHarness&) {
                return QStringLiteral(
                    "Could not read the audio file\n\nTraceback (most recent call last):\n  File "
                    "\"separate.py\", line 1\nValueError: bad header\n");
            }},
        {"exit status without a message",
            [](EngineHarness&, SeparationEngine& engine) {
                engine.setPythonOverridePath(EngineHarness::fake("exit-status"));
            },
            [](const EngineHarness&) {
                return QStringLiteral("Separation exited with code 3. Check the log.");
            }},
        {"temporary folder missing",
            [](EngineHarness& harness, SeparationEngine& engine) {
                engine.setPythonOverridePath(EngineHarness::fake("demucs-happy"));
                // Removing the temporary folder makes writing the script fail, after the backend
                // check has passed.
                QDir(harness.environment.temporaryDirectory).removeRecursively();
            },
            [](const EngineHarness&) { return QString(); }},
        {"song folder of another user",
            [](EngineHarness& harness, SeparationEngine& engine) {
                engine.setPythonOverridePath(EngineHarness::fake("demucs-happy"));
                QDir().mkpath(harness.stemFolder());
                // Giving a folder away needs root. The loop below skips this case for other users.
                ASSERT_EQ(
                    ::chown(QFile::encodeName(harness.stemFolder()).constData(), kOtherUser, kOtherUser), 0)
                    << "the test runs as root to give a folder away";
            },
            [](const EngineHarness& harness) {
                return QStringLiteral("The folder %1 belongs to another user. Choose another output folder.")
                    .arg(harness.stemFolder());
            }},
        {"song folder linked to another user's folder",
            [](EngineHarness& harness, SeparationEngine& engine) {
                engine.setPythonOverridePath(EngineHarness::fake("demucs-happy"));
                // Without root, "/" stands for a folder of someone else.
                QString theirs = QStringLiteral("/");
                if (::geteuid() == 0) {
                    theirs = harness.path("theirs");
                    QDir().mkpath(theirs);
                    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), kOtherUser, kOtherUser), 0);
                }
                // The song folder is made a symbolic link, so the ownership check must look
                // through the link to its target.
                ASSERT_TRUE(QFile::link(theirs, harness.stemFolder()));
            },
            [](const EngineHarness& harness) {
                return QStringLiteral("The folder %1 belongs to another user. Choose another output folder.")
                    .arg(harness.stemFolder());
            }},
        {"a file at the song folder's name",
            [](EngineHarness& harness, SeparationEngine& engine) {
                engine.setPythonOverridePath(EngineHarness::fake("demucs-happy"));
                QFile file(harness.stemFolder());
                // Opening for writing leaves an empty regular file where the song folder would go.
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            },
            [](const EngineHarness& harness) { return "Not a folder: " + harness.stemFolder(); }},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "song folder of another user" && ::geteuid() != 0)
            continue;
        EngineHarness harness;
        auto engine = harness.makeEngine();
        c.setUp(harness, *engine);
        const StemTrackList tracks = await(engine->run(harness.request({"vocals"})));
        EXPECT_TRUE(tracks.isEmpty()) << c.name;
        ASSERT_EQ(engine->stage().kind(), SeparationStage::Kind::failed) << c.name;
        const QString expected = c.text(harness);
        // The temporary-folder failure carries a reason from the system, so only its fixed prefix
        // is compared.
        if (expected.isEmpty())
            EXPECT_TRUE(engine->stage().text().startsWith("Could not write temp script: ")) << c.name;
        else
            EXPECT_EQ(engine->stage().text(), expected) << c.name;
        const QStringList log = withoutTimes(engine->logMessages());
        // The failure banner is "✗ FAILED " followed by 25 box-drawing characters (U+2500), and it
        // is logged exactly once per failed run.
        EXPECT_EQ(count(log, "✗ FAILED " + QString(25, QChar(0x2500))), 1) << c.name;
        EXPECT_FALSE(QFileInfo::exists(harness.stemFolder() + "/vocals.wav")) << c.name;
        // A run that made the song folder and failed leaves no empty folder behind.
        const std::string name = c.name;
        if (name == "script error then exit 1" || name == "exit status without a message") {
            EXPECT_FALSE(QFileInfo::exists(harness.stemFolder())) << c.name;
        }
    }
}

TEST(SeparationRunner, StandardErrorIsLoggedBesideTheExitStatus)
{
    EngineHarness harness;
    auto engine = harness.makeEngine();
    engine->setPythonOverridePath(EngineHarness::fake("exit-status"));
    await(engine->run(harness.request({"vocals"})));
    const QStringList log = withoutTimes(engine->logMessages());
    // Lines the child writes to standard error are logged with a "[stderr] " prefix. The
    // exit-status text is also logged, indented by two spaces.
    EXPECT_TRUE(log.contains("[stderr] something went badly wrong"));
    EXPECT_TRUE(log.contains("  Separation exited with code 3. Check the log."));
}

TEST(SeparationRunner, LaunchFailureIsReported)
{
    EngineHarness harness;
    auto engine = harness.makeEngine();
    // A remembered interpreter is used without any check, even when it has gone.
    engine->setCachedPythonPath(harness.path("gone/python3"));
    EXPECT_TRUE(await(engine->run(harness.request({"vocals"}))).isEmpty());
    const QStringList log = withoutTimes(engine->logMessages());
    // The probe with the vanished interpreter cannot import either backend, so both are reported
    // as dependency issues. The run still goes on to the launch step.
    EXPECT_TRUE(log.contains("⚠️ Dependency issues: spleeter, demucs — check stderr for details"));
    ASSERT_EQ(engine->stage().kind(), SeparationStage::Kind::failed);
    EXPECT_TRUE(engine->stage().text().startsWith("Could not launch Python: "))
        << engine->stage().text().toStdString();
    // A reason must follow the prefix, not just the prefix alone.
    EXPECT_GT(engine->stage().text().size(), QString("Could not launch Python: ").size());
}

TEST(SeparationRunner, ChildKilledFromOutsideFailsWithItsSignal)
{
    EngineHarness harness;
    auto engine = harness.makeEngine();
    engine->setPythonOverridePath(EngineHarness::fake("wait-for-kill"));
    auto run = engine->run(harness.request({"vocals"}));
    // The fake logs "pid <n>" for itself once it is waiting.
    const qint64 pid = waitForAnnouncedPid(*engine, "pid");
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(await(std::move(run)).isEmpty());
    EXPECT_EQ(engine->stage(),
        SeparationStage::failed("Separation was stopped by signal 9 (Killed). Check the log."));
}

TEST(SeparationRunner, CancelStopsChildAndGrandchildAndKeepsWrittenFiles)
{
    EngineHarness harness;
    auto engine = harness.makeEngine();
    engine->setPythonOverridePath(EngineHarness::fake("cancel-grandchild"));
    auto run = engine->run(harness.request({"vocals"}));
    // The fake starts a child of its own and logs its pid as "grandchild", so the test can follow
    // a process the engine never started directly.
    const qint64 grandchild = waitForAnnouncedPid(*engine, "grandchild");
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(isRunning(grandchild));

    engine->cancel();
    EXPECT_TRUE(await(std::move(run)).isEmpty());
    EXPECT_EQ(engine->stage(), SeparationStage::cancelled());
    // A cancel logs "✗ Cancelled" twice and never the exit-code text a plain exit would produce.
    EXPECT_EQ(count(withoutTimes(engine->logMessages()), "✗ Cancelled"), 2);
    EXPECT_FALSE(withoutTimes(engine->logMessages()).join('\n').contains("exited with code"));
    // Stems written before the cancel stay on disk.
    EXPECT_TRUE(QFileInfo::exists(harness.stemFolder() + "/vocals.wav"));
    EXPECT_TRUE(waitUntilGone(grandchild));
}

TEST(SeparationRunner, CancelKillsAGroupThatIgnoresTheRequest)
{
    EngineHarness harness;
    auto engine = harness.makeEngine();
    engine->setPythonOverridePath(EngineHarness::fake("ignore-term"));
    auto run = engine->run(harness.request({"vocals"}));
    const qint64 grandchild = waitForAnnouncedPid(*engine, "grandchild");
    ASSERT_GT(grandchild, 0);

    QElapsedTimer clock;
    clock.start();
    engine->cancel();
    EXPECT_TRUE(await(std::move(run)).isEmpty());
    // The fake ignores the polite termination request, so the run can only end once the engine
    // escalates to a kill.
    EXPECT_GE(clock.elapsed(), 400); // it did ignore the polite request...
    EXPECT_LT(clock.elapsed(), 5000); // ...until the grace period (0.5 s) ran out
    EXPECT_EQ(engine->stage(), SeparationStage::cancelled());
    EXPECT_TRUE(waitUntilGone(grandchild));
}

TEST(SeparationRunner, CancelBeforeLaunchNeverStartsTheSeparation)
{
    EngineHarness harness;
    const ScopedVariable record("VELA_FAKE_RECORD", harness.path("calls.jsonl").toUtf8());
    // Each backend probe waits 0.4 s, so a cancel at 100 ms lands inside the backend check.
    const ScopedVariable delay("VELA_FAKE_PROBE_DELAY", "0.4");
    auto engine = harness.makeEngine();
    engine->setPythonOverridePath(EngineHarness::fake("demucs-happy"));
    auto run = engine->run(harness.request({"vocals"}));
    QTest::qWait(100); // inside the backend check
    engine->cancel();
    EXPECT_TRUE(await(std::move(run)).isEmpty());
    EXPECT_EQ(engine->stage(), SeparationStage::cancelled());
    EXPECT_EQ(count(withoutTimes(engine->logMessages()), "✗ Cancelled"), 2);
    // No recorded call and no song folder, so the separation script was never launched and nothing
    // was created for it.
    EXPECT_TRUE(recordedCalls(harness.path("calls.jsonl")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(harness.stemFolder()));
}

TEST(SeparationRunner, LinesCutIntoManyReadsArriveWhole)
{
    EngineHarness harness;
    auto engine = harness.makeEngine();
    engine->setPythonOverridePath(EngineHarness::fake("chunked-lines"));
    EXPECT_TRUE(await(engine->run(harness.request({"vocals"}))).isEmpty());

    const QStringList log = withoutTimes(engine->logMessages());
    // A multi-byte "é" split across reads still arrives as one intact line.
    EXPECT_TRUE(log.contains("── Loading: Séparation ──"));
    EXPECT_TRUE(log.contains("Stage: Séparation"));
    // The 1 MiB error line, written in 4 KiB pieces and without a final line feed, is one message.
    ASSERT_EQ(engine->stage().kind(), SeparationStage::Kind::failed);
    const QString text = engine->stage().text();
    EXPECT_TRUE(text.startsWith("Long failure\n\nxxxx"));
    EXPECT_TRUE(text.endsWith("x\nEND."));
    // The length check proves the long line was neither cut off nor split into several messages.
    EXPECT_EQ(text.size(), QString("Long failure\n\n").size() + 1024 * 1024 - 1);
    EXPECT_TRUE(log.contains("  END."));
}

TEST(SeparationRunner, UntrustedOutputIsLoggedOrDroppedNeverFatal)
{
    EngineHarness harness;
    auto engine = harness.makeEngine();
    engine->setPythonOverridePath(EngineHarness::fake("untrusted-output"));
    await(engine->run(harness.request({"vocals"})));
    EXPECT_EQ(engine->stage(), SeparationStage::complete({}));

    const QStringList log = withoutTimes(engine->logMessages());
    const qsizetype start = log.indexOf("── Loading: htdemucs ──");
    ASSERT_GE(start, 0);
    // Takes only what the child printed after the loading banner. Plain text, JSON without a
    // "type", JSON with a non-numeric progress and broken JSON are each logged as they stand, and
    // none of them ends the run.
    QStringList fromChild = log.mid(start + 1);
    fromChild.removeIf([](const QString& line) { return line.startsWith("[stderr]"); });
    EXPECT_EQ(fromChild,
        QStringList({"plain text from a library", R"({"type": "progress", "progress": "half"})",
            R"({"stage": "no type"})", "{not json", "still reading", "done", "── Building 'other' track ──",
            "✓ Done — 0 stem(s)"}));
    QStringList fromStandardError = log;
    fromStandardError.removeIf([](const QString& line) { return !line.startsWith("[stderr]"); });
    // Standard error lines are logged even when empty, as "[stderr] " alone.
    EXPECT_EQ(fromStandardError, QStringList({"[stderr] ", "[stderr] Warning: r", "[stderr] ésumé"}));
}

TEST(SeparationRunner, MainThreadStaysResponsiveWhileTheChildFloods)
{
    EngineHarness harness;
    // The fake writes this many lines, alternating progress and log lines.
    const ScopedVariable lines("VELA_FLOOD_LINES", "60000");
    auto engine = harness.makeEngine();
    engine->setPythonOverridePath(EngineHarness::fake("flood"));

    MainThreadGapMeter gaps;
    await(engine->run(harness.request({"vocals"})));
    gaps.stop();

    EXPECT_EQ(engine->stage(), SeparationStage::complete({}));
    // The log keeps only its newest 500 entries.
    EXPECT_EQ(engine->logSize(), 500);
    // 60000 lines: 30000 progress lines each give a banner, 30000 log lines give themselves.
    EXPECT_EQ(withoutTimes(engine->logMessages()).at(496), "[demucs-api] segment 59998");
    // The last progress line reported 59999 of 60000.
    EXPECT_NEAR(engine->progressValue(), 59999.0 / 60000.0, 1e-6);
    // The meter records the longest stretch the main thread went without running events. Reading
    // the flood must never block it for more than 100 ms.
    EXPECT_LE(gaps.longestGapMs(), 100);
}

TEST(SeparationRunner, ModulesPlantedInTheTemporaryFolderAreNeverImported)
{
    EngineHarness harness;
    const QString marker = harness.path("planted-module-ran");
    // The first modules the script imports; each would leave the marker behind.
    for (const char* module : {"argparse", "hashlib", "json", "tempfile"}) {
        // Files named after standard modules are placed in the temporary folder. A script run from
        // there without protection would import them instead.
        QFile planted(QDir(harness.environment.temporaryDirectory).filePath(QString(module) + ".py"));
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("open(r'" + marker.toUtf8() + "', 'w').close()\n");
    }
    auto engine = harness.makeEngine();
    engine->setPythonOverridePath(EngineHarness::fake("runs-script"));
    await(engine->run(harness.request({"vocals"})));

    // The real script ran (and, without Demucs, reported its own error)...
    EXPECT_EQ(engine->stage().kind(), SeparationStage::Kind::failed);
    EXPECT_TRUE(withoutTimes(engine->logMessages()).join('\n').contains("demucs"))
        << engine->stage().text().toStdString();
    // ...without running anything planted, and its private folder is gone.
    EXPECT_FALSE(QFileInfo::exists(marker));
    // No folder remains in the temporary folder, so the run folder was removed even after a
    // failure.
    EXPECT_EQ(QDir(harness.environment.temporaryDirectory).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList());
}

TEST(SeparationRunner, StemsAnnouncedOutsideTheOutputFolderAreIgnored)
{
    EngineHarness harness;
    auto engine = harness.makeEngine();
    engine->setPythonOverridePath(EngineHarness::fake("announce-outside"));
    const StemTrackList tracks = await(engine->run(harness.request({"vocals"})));

    const QString folder = harness.stemFolder();
    const QList<QUrl> kept {QUrl::fromLocalFile(folder + "/vocals.wav")};
    EXPECT_EQ(engine->stage(), SeparationStage::complete(kept));
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks.first()->fileURL(), kept.first());
    const QStringList log = withoutTimes(engine->logMessages());
    // Three stem paths the fake announces, each of which must be left out of the result.
    for (const QString& outside :
        {harness.path("out/secret.wav"), folder + "/../bass.wav", folder + "/drums.wav"}) {
        // Once for "stem_done" and once for the "complete" list.
        EXPECT_EQ(count(log, "Ignored a stem outside the output folder: " + outside), 2)
            << outside.toStdString();
    }
    // The ignored drums stem never produces a "Stem ready" line.
    EXPECT_FALSE(log.contains("Stem ready: drums"));
}

TEST(SeparationRunner, NoMemberOfTheGroupOutlivesACancelOrTheEngine)
{
    // One pass ends the run by cancelling; the other ends it by destroying the engine mid-run.
    for (const bool destroyEngine : {false, true}) {
        EngineHarness harness;
        auto engine = harness.makeEngine();
        engine->setPythonOverridePath(EngineHarness::fake("term-orphan"));
        auto run = engine->run(harness.request({"vocals"}));
        const qint64 grandchild = waitForAnnouncedPid(*engine, "grandchild");
        ASSERT_GT(grandchild, 0);

        if (destroyEngine) {
            // Quitting during a run: the run ends with its engine instead of staying suspended
            // (and its frame allocated) forever.
            engine.reset();
            // The run must be finished right after the reset, with no event loop turn in between.
            EXPECT_TRUE(run.isReady());
        } else {
            engine->cancel();
            EXPECT_TRUE(await(std::move(run)).isEmpty());
            EXPECT_EQ(engine->stage(), SeparationStage::cancelled());
        }
        // Gone by the time the run or the engine ended, not some time later.
        EXPECT_FALSE(isRunning(grandchild)) << (destroyEngine ? "engine destroyed" : "cancelled");
    }
}

TEST(SeparationRunner, StaleTemporaryFoldersOfEarlierRunsAreRemovedAtStart)
{
    EngineHarness harness;
    const QDir temporary(harness.environment.temporaryDirectory);
    // "ours" are folders with the engine's prefixes, aged below. "kept" holds a fresh run folder,
    // an old folder without the prefix, and an old plain file that carries the prefix but is not a
    // folder.
    const QStringList ours {
        "vela_run_ab12CD", "vela_ff_x1y2z3", "vela_spleeter_q9", "vela_k3j4h5g6", "vela_cli_Zz9yX8"};
    const QStringList kept {"vela_run_fresh1", "someone_else_old", "vela_plain_file"};
    for (const QString& name : ours + kept.mid(0, 2)) {
        ASSERT_TRUE(temporary.mkpath(name + "/inner"));
    }
    QFile file(temporary.filePath("vela_plain_file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Two days back sets both access and modification times, making those entries stale.
    const time_t twoDaysAgo = ::time(nullptr) - 2 * 24 * 3600;
    for (const QString& name : ours + QStringList {"someone_else_old", "vela_plain_file"}) {
        const struct timeval times[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(temporary.filePath(name)).constData(), times), 0);
    }

    // Only constructing the engine is needed: the stale "ours" folders are gone before any run
    // starts.
    auto engine = harness.makeEngine();
    QStringList left = temporary.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(left, expected);
}
