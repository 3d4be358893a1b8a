// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/InterpreterProbes.h"

#include "separation/PrivateWorkFolder.h"
#include "separation/ProcessGroup.h"
#include "separation/Utf8Text.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>

namespace {

// Outcome of one child run. The defaults stand for a probe that never ran: not started, status -1
// and no output. Callers count anything other than a started run with status 0 as failure.
struct ProbeResult
{
    bool started = false;
    // Set only when the time limit ran out. An abandoned probe leaves it false, so a slow shell
    // can be told apart from a shutdown.
    bool timedOut = false;
    int status = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// A context without a flag is never abandoned.
bool isAbandoned(const InterpreterProbes::Context& context)
{
    return context.abandoned && context.abandoned->load();
}

// Runs one probe to its end. Without a time limit it still wakes up now and then, so that a
// probe outliving its engine is stopped instead of holding the application's exit. Every probe
// runs or reaches a Python, so each starts in a private folder; an interpreter started directly
// also gets the safe module path.
ProbeResult runProbe(const QString& program, const QStringList& arguments,
    const std::optional<QProcessEnvironment>& environment, std::optional<std::chrono::milliseconds> timeLimit,
    const InterpreterProbes::Context& context)
{
    ProbeResult result;
    // An abandoned context returns the default result before any folder or process is made.
    if (isAbandoned(context))
        return result;
    // The folder lives until this function returns, which is after the child has finished, so it
    // stays the working directory for the child's whole life.
    const PrivateWorkFolder folder;
    QProcess process;
    // Standard input is the null device, so a shell or interpreter that reads input sees end of
    // file instead of waiting for ever.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier(&ProcessGroup::becomeLeader);
    process.setWorkingDirectory(folder.path());
    // A login shell gets exactly the environment given; the folder alone keeps its Python safe.
    process.setProcessEnvironment(environment.value_or(
        PrivateWorkFolder::withSafePythonPath(QProcessEnvironment::systemEnvironment())));
    process.start(program, arguments);
    // Waits without limit for the launch. A program that cannot start leaves `started` false.
    if (!process.waitForStarted(-1))
        return result;
    result.started = true;
    // The child's process id is kept as the group that ProcessGroup::signal receives below.
    const qint64 group = process.processId();
    QElapsedTimer clock;
    clock.start();
    // Polls every 50 ms. A 30 s limit is therefore checked about 600 times, and an abandoned flag
    // is noticed within about 50 ms.
    while (!process.waitForFinished(50)) {
        // waitForFinished also returns false once no process is running, so without this check the
        // loop would keep spinning.
        if (process.state() == QProcess::NotRunning)
            break;
        const bool overTime = timeLimit && clock.elapsed() > timeLimit->count();
        if (overTime || isAbandoned(context)) {
            // The whole group: a shell's start-up files may have started children of their own.
            ProcessGroup::signal(group, SIGKILL);
            // Waits for the killed child to end. The status stays -1 and the output stays empty,
            // so the result reads as a failure.
            process.waitForFinished(-1);
            result.timedOut = overTime;
            return result;
        }
    }
    // The output is read only after the child exits, so everything the child printed is still
    // buffered until now.
    result.status = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

// A login shell sees only these two variables; its own start-up files set the search path.
QProcessEnvironment loginEnvironment(const InterpreterProbes::Context& context)
{
    // Starts from an empty environment, not the system one, so this process's search path and
    // Python variables do not reach the shell.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), context.homeDirectory);
    environment.insert(QStringLiteral("USER"), context.userName);
    return environment;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // Both conditions must hold, so a directory with execute permission is rejected.
    return info.isFile() && info.isExecutable();
}

} // namespace

const QStringList& InterpreterProbes::backendNames()
{
    static const QStringList names {QStringLiteral("spleeter"), QStringLiteral("demucs")};
    return names;
}

QString InterpreterProbes::loginShellScript()
{
    // Prints the executable of the first python3 that imports either backend and exits 0. It exits
    // 1 when neither imports, and loginShellPython then skips that shell.
    return QStringLiteral("for pkg in spleeter demucs; do\n"
                          "  if python3 -c \"import $pkg\" 2>/dev/null; then\n"
                          "    python3 -c \"import sys; print(sys.executable)\"\n"
                          "    exit 0\n"
                          "  fi\n"
                          "done\n"
                          "exit 1");
}

bool InterpreterProbes::hasAnyBackend(const QString& python, const Context& context)
{
    // The demucs probe runs only when this one fails, so an interpreter with spleeter costs a
    // single child process.
    ProbeResult result = runProbe(python, {QStringLiteral("-c"), QStringLiteral("import spleeter")},
        std::nullopt, std::nullopt, context);
    if (result.started && result.status == 0)
        return true;
    result = runProbe(
        python, {QStringLiteral("-c"), QStringLiteral("import demucs")}, std::nullopt, std::nullopt, context);
    return result.started && result.status == 0;
}

InterpreterProbes::ShellAnswer InterpreterProbes::loginShellPython(const Context& context)
{
    ShellAnswer answer;
    // Shells are tried in the context's order. A missing or non-executable shell is skipped
    // without a probe.
    for (const QString& shell : context.loginShells) {
        if (!isExecutableFile(shell))
            continue;
        const ProbeResult result
            = runProbe(shell, {QStringLiteral("-l"), QStringLiteral("-c"), loginShellScript()},
                loginEnvironment(context), context.loginShellTimeout, context);
        // A shell that timed out is recorded even when a later shell still gives an answer.
        if (result.timedOut)
            answer.timedOutShells.append(shell);
        if (!result.started || result.timedOut || result.status != 0)
            continue;
        const std::optional<QString> text = Utf8Text::decode(result.standardOutput);
        if (!text)
            continue;
        const QString trimmed = text->trimmed();
        // The whole trimmed output must be the path. "/usr/bin/python3\n" is accepted, but if a
        // start-up file prints a banner first, the output no longer starts with '/' and the shell
        // is passed over.
        if (trimmed.startsWith(QLatin1Char('/'))) {
            answer.path = trimmed;
            return answer;
        }
    }
    return answer;
}

InterpreterProbes::ShellAnswer InterpreterProbes::shellWhich(const QString& name, const Context& context)
{
    ShellAnswer answer;
    for (const QString& shell : context.loginShells) {
        if (!isExecutableFile(shell))
            continue;
        const ProbeResult result = runProbe(shell,
            {QStringLiteral("-l"), QStringLiteral("-c"),
                QStringLiteral("which ") + name + QStringLiteral(" 2>/dev/null")},
            loginEnvironment(context), context.loginShellTimeout, context);
        if (result.timedOut)
            answer.timedOutShells.append(shell);
        // The exit status of `which` is not checked here; only the printed lines decide.
        if (!result.started || result.timedOut)
            continue;
        const std::optional<QString> text = Utf8Text::decode(result.standardOutput);
        if (!text)
            continue;
        // Lines are scanned in order and the first absolute one wins. For example,
        // "welcome\n/usr/bin/python3\n" gives "/usr/bin/python3".
        for (const QString& line : text->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1Char('/'))) {
                answer.path = line;
                return answer;
            }
        }
    }
    return answer;
}

BackendCheck InterpreterProbes::importBackends(const QString& python, const Context& context)
{
    BackendCheck check;
    for (const QString& name : backendNames()) {
        const ProbeResult result = runProbe(python, {QStringLiteral("-c"), QStringLiteral("import ") + name},
            std::nullopt, std::nullopt, context);
        if (result.started && result.status == 0) {
            check.available.append(name);
            continue;
        }
        // Only the last standard error line counts, because a Python traceback ends with the
        // exception message.
        const QStringList lines = Utf8Text::decode(result.standardError)
                                      .value_or(QString())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // With no error text at all, for instance when the probe never started, the fallback does
        // not match the missing-module message. The backend is then listed as available and also
        // as an issue.
        const QString lastLine = lines.isEmpty() ? QStringLiteral("import failed") : lines.last();
        // "No module named 'demucs'" means the backend is absent and is left out. Any other
        // failure, such as a dependency failing inside the package, counts as installed but
        // broken.
        if (lastLine.contains(QStringLiteral("No module named '") + name + QLatin1Char('\'')))
            continue;
        check.available.append(name);
        check.issues.append(name);
    }
    return check;
}

bool InterpreterProbes::createVirtualEnvironment(
    const QString& base, const QString& directory, const Context& context)
{
    // Goes through runProbe, so venv also runs in a private folder with no time limit, and
    // abandonment still kills it.
    const ProbeResult result = runProbe(
        base, {QStringLiteral("-m"), QStringLiteral("venv"), directory}, std::nullopt, std::nullopt, context);
    return result.started && result.status == 0;
}
