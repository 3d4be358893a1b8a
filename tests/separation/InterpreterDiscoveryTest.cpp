// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/InterpreterProbes.h"

#include "EngineHarness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Places a fake interpreter at `path` (a link, so that it runs from the fixtures folder).
void install(const QString& fakeName, const QString& path)
{
    // The parent folders are made first because a link cannot be created in a folder that does not
    // exist. A failed ASSERT here ends only this helper, not the calling test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(QFile::link(EngineHarness::fake(fakeName), path)) << path.toStdString();
}

} // namespace

// The home-folder candidates are scanned in the order defaultPythonCandidates gives them; the
// expected log shows anaconda under opt before miniconda, then the pyenv shim.
TEST(InterpreterDiscovery, FakeHomeWithCondaAndPyenvInterpreters)
{
    EngineHarness harness;
    const QString home = harness.environment.homeDirectory;
    // Only the home-folder entries of the real list: the machine's own interpreters stay out.
    for (const QString& candidate :
        EngineEnvironment::defaultPythonCandidates(harness.environment.venvDirectory, home)) {
        if (candidate.startsWith(home))
            harness.environment.pythonCandidates.append(candidate);
    }
    // Both conda fakes report no backend, so the scan passes them and settles on the pyenv shim,
    // whose fake has demucs.
    install("probe-none", home + "/miniconda3/bin/python3");
    install("probe-none", home + "/opt/anaconda3/bin/python3");
    install("demucs-happy", home + "/.pyenv/shims/python3");
    auto engine = harness.makeEngine();

    EXPECT_EQ(await(engine->findPython()), home + "/.pyenv/shims/python3");
    EXPECT_EQ(engine->cachedPythonPath(), home + "/.pyenv/shims/python3");
    EXPECT_EQ(withoutTimes(engine->logMessages()),
        QStringList({"Scanning for Python + AI backend...",
            "  Checking " + home + "/opt/anaconda3/bin/python3",
            "  Checking " + home + "/miniconda3/bin/python3", "  Checking " + home + "/.pyenv/shims/python3",
            "  ✓ Using " + home + "/.pyenv/shims/python3"}));

    // Remembered: no scan and no log entry.
    engine->clearLog();
    // The second call answers from the cached path found by the first.
    EXPECT_EQ(await(engine->findPython()), home + "/.pyenv/shims/python3");
    EXPECT_EQ(engine->logSize(), 0);
}

// An override that is not executable is skipped without a log line and the normal scan runs. An
// executable override is used and cached with no backend check, even though its fake has no
// backend.
TEST(InterpreterDiscovery, OverrideIsUsedWhenExecutableAndSkippedSilentlyOtherwise)
{
    EngineHarness harness;
    const QString notExecutable = harness.path("python3-plain-file");
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    harness.environment.pythonCandidates = {EngineHarness::fake("demucs-happy")};
    auto engine = harness.makeEngine();

    engine->setPythonOverridePath(notExecutable);
    EXPECT_EQ(await(engine->findPython()), EngineHarness::fake("demucs-happy"));
    EXPECT_EQ(withoutTimes(engine->logMessages()).first(), "Scanning for Python + AI backend...");

    engine->clearLog();
    engine->setPythonOverridePath(EngineHarness::fake("probe-none"));
    EXPECT_EQ(await(engine->findPython()), EngineHarness::fake("probe-none"));
    EXPECT_EQ(withoutTimes(engine->logMessages()),
        QStringList({"Using configured Python: " + EngineHarness::fake("probe-none")}));
    EXPECT_EQ(engine->cachedPythonPath(), EngineHarness::fake("probe-none"));
}

// The search falls through three passes: listed candidates, login-shell resolution, then any
// Python at all. The first existing candidate is kept with advice to install a backend; missing
// paths, including the missing shell, leave no log line.
TEST(InterpreterDiscovery, FallsBackToAnInterpreterWithoutBackend)
{
    EngineHarness harness;
    const QString system = EngineHarness::fake("probe-none");
    harness.environment.pythonCandidates = {harness.path("missing/python3"), system};
    harness.environment.loginShells = {harness.path("missing/zsh"), EngineHarness::fake("probe-none")};
    auto engine = harness.makeEngine();

    EXPECT_EQ(await(engine->findPython()), system);
    EXPECT_EQ(withoutTimes(engine->logMessages()),
        QStringList({"Scanning for Python + AI backend...", "  Checking " + system,
            "  Trying login-shell resolution (conda/pyenv/Homebrew)...",
            "  No Python with backends found. Trying any Python...",
            "  Falling back to " + system + " — install spleeter or demucs in it"}));
}

// With this fake, the login-shell backend probe finds nothing, but the any-Python pass still
// resolves the harness home's bin/python3 and caches it.
TEST(InterpreterDiscovery, BannerDefeatsTheLoginShellProbeButNotWhich)
{
    EngineHarness harness;
    harness.environment.loginShells = {EngineHarness::fake("shell-banner")};
    auto engine = harness.makeEngine();

    const QString expected = harness.environment.homeDirectory + "/bin/python3";
    EXPECT_EQ(await(engine->findPython()), expected);
    EXPECT_EQ(withoutTimes(engine->logMessages()),
        QStringList({"Scanning for Python + AI backend...",
            "  Trying login-shell resolution (conda/pyenv/Homebrew)...",
            "  No Python with backends found. Trying any Python...",
            "  Shell Python: " + expected + " — install spleeter or demucs in it"}));
    EXPECT_EQ(engine->cachedPythonPath(), expected);
}

// The login shell is started with a minimal environment of HOME and USER taken from the harness. A
// variable set in this process must not reach it, and the shell-environment fake writes what it
// received into the home folder.
TEST(InterpreterDiscovery, LoginShellGetsOnlyHomeAndUserAndTheProbeScript)
{
    EngineHarness harness;
    const QString home = harness.environment.homeDirectory;
    harness.environment.loginShells = {EngineHarness::fake("shell-environment")};
    qputenv("VELA_SHOULD_NOT_LEAK", "1");
    auto engine = harness.makeEngine();

    EXPECT_EQ(await(engine->findPython()), home + "/bin/python3");
    qunsetenv("VELA_SHOULD_NOT_LEAK");
    EXPECT_TRUE(
        withoutTimes(engine->logMessages()).contains("  ✓ Found via login shell: " + home + "/bin/python3"));

    QFile environment(home + "/shell-environment.txt");
    ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
    QStringList variables = QString::fromUtf8(environment.readAll()).split('\n', Qt::SkipEmptyParts);
    variables.removeIf([](const QString& v) { return v.startsWith("PWD="); }); // the shell's own
    variables.sort();
    EXPECT_EQ(variables, QStringList({"HOME=" + home, "USER=tester"}));

    QFile arguments(home + "/shell-arguments.txt");
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // The shell runs as a login shell with this script. It tries to import each backend with
    // python3, prints the executable of the first that imports and exits 0, and exits 1 if none
    // does.
    const QString expectedArguments = "-l\n-c\n"
                                      "for pkg in spleeter demucs; do\n"
                                      "  if python3 -c \"import $pkg\" 2>/dev/null; then\n"
                                      "    python3 -c \"import sys; print(sys.executable)\"\n"
                                      "    exit 0\n"
                                      "  fi\n"
                                      "done\n"
                                      "exit 1\n";
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()), expectedArguments);
}

// With real bash, the login profile puts the harness home's bin first on PATH, so the script's
// python3 is the linked demucs-happy fake.
TEST(InterpreterDiscovery, RealLoginShellFindsAPythonOnItsOwnSearchPath)
{
    if (!QFileInfo(QStringLiteral("/bin/bash")).isExecutable())
        GTEST_SKIP() << "no /bin/bash";
    EngineHarness harness;
    const QString home = harness.environment.homeDirectory;
    harness.environment.loginShells = {QStringLiteral("/bin/bash")};
    install("demucs-happy", home + "/bin/python3");
    QFile profile(home + "/.bash_profile");
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("PATH=\"$HOME/bin:$PATH\"\n");
    profile.close();
    auto engine = harness.makeEngine();

    EXPECT_EQ(await(engine->findPython()), home + "/bin/python3");
    EXPECT_EQ(
        withoutTimes(engine->logMessages()).last(), "  ✓ Found via login shell: " + home + "/bin/python3");
}

// With a 300 ms limit, the hanging shell is stopped and logged in both passes that use the login
// shell. The search ends empty, well under 5 s.
TEST(InterpreterDiscovery, AHangingLoginShellIsStoppedAndLogged)
{
    EngineHarness harness;
    harness.environment.loginShells = {EngineHarness::fake("shell-hang")};
    harness.environment.loginShellTimeout = std::chrono::milliseconds(300);
    auto engine = harness.makeEngine();

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(await(engine->findPython()).has_value());
    EXPECT_LT(clock.elapsed(), 5000);
    const QString stopped
        = "  Login shell " + EngineHarness::fake("shell-hang") + " did not finish within 300 ms — stopped";
    EXPECT_EQ(withoutTimes(engine->logMessages()),
        QStringList({"Scanning for Python + AI backend...",
            "  Trying login-shell resolution (conda/pyenv/Homebrew)...", stopped,
            "  No Python with backends found. Trying any Python...", stopped}));
}

// In a BackendCheck, the first list holds every installed backend and the second the installed
// ones with dependency issues, so a broken backend appears in both. Absent backends appear in
// neither and log a pip hint.
TEST(InterpreterDiscovery, BackendCheckSortsAbsentFromBroken)
{
    struct Case
    {
        const char* fake;
        BackendCheck expected;
        QStringList log;
    };
    const Case cases[] = {
        {"demucs-happy", {{"demucs"}, {}},
            {"  demucs: ✓ OK", "  spleeter: not installed → pip3 install spleeter"}},
        {"spleeter-only", {{"spleeter"}, {}},
            {"  spleeter: ✓ OK", "  demucs: not installed → pip3 install demucs"}},
        {"probe-spleeter-broken", {{"spleeter"}, {"spleeter"}},
            {"  spleeter: installed but has dependency issues — will try anyway",
                "  demucs: not installed → pip3 install demucs"}},
        {"probe-silent-failure", {{"spleeter", "demucs"}, {"spleeter", "demucs"}},
            {"  spleeter: installed but has dependency issues — will try anyway",
                "  demucs: installed but has dependency issues — will try anyway"}},
        {"probe-none", {{}, {}},
            {"  spleeter: not installed → pip3 install spleeter",
                "  demucs: not installed → pip3 install demucs"}},
    };
    for (const Case& c : cases) {
        EngineHarness harness;
        auto engine = harness.makeEngine();
        const QString python = EngineHarness::fake(c.fake);
        EXPECT_EQ(await(engine->checkBackends(python)), c.expected) << c.fake;
        EXPECT_EQ(withoutTimes(engine->logMessages()),
            QStringList {"Checking backends with " + python + "..."} + c.log)
            << c.fake;
    }
}

// The slow probe fake makes the search last more than 600 ms in total. The meter's 10 ms timer
// must still never be held up more than 100 ms, so the waiting never blocks the main thread's
// event loop.
TEST(InterpreterDiscovery, MainThreadStaysResponsiveDuringProbes)
{
    EngineHarness harness;
    harness.environment.pythonCandidates = {EngineHarness::fake("probe-slow")};
    auto engine = harness.makeEngine();

    MainThreadGapMeter gaps;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(await(engine->findPython()).has_value());
    await(engine->checkBackends(EngineHarness::fake("probe-slow")));
    gaps.stop();
    EXPECT_GT(clock.elapsed(), 600); // the probes did take their time...
    EXPECT_LE(gaps.longestGapMs(), 100); // ...without holding up the main thread
}

TEST(InterpreterDiscovery, EngineDestroyedDuringAProbeEndsQuietly)
{
    EngineHarness harness;
    harness.environment.loginShells = {EngineHarness::fake("shell-hang")};
    auto engine = harness.makeEngine();
    auto task = engine->findPython();
    // Gives the search time to reach the hanging login shell before the engine is destroyed.
    QTest::qWait(100);
    QElapsedTimer clock;
    clock.start();
    engine.reset();
    // Destruction returns quickly because it stops the shell, and the orphaned task then resolves
    // to no interpreter.
    EXPECT_LT(clock.elapsed(), 2000); // the hanging shell was stopped, not waited for
    EXPECT_FALSE(await(std::move(task)).has_value());
}
