// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/BackendCommands.h"

#include "app/cli/ModelsCommand.h"

#include "app/cli/ArgumentReader.h"
#include "app/cli/PathChecks.h"
#include "app/cli/UsageError.h"
#include "separation/SeparationEngine.h"
#include "separation/SeparationRunner.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kInterrupted = 130;

int gInterruptPipe[2] = {-1, -1};

void onInterrupt(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop picks the byte up.
    [[maybe_unused]] const auto written = ::write(gInterruptPipe[1], &byte, 1);
}

// Runs one engine operation to its end while printing the engine's log as it grows. Ctrl-C or
// SIGTERM destroys the engine, which stops whatever child it is waiting for (pip, a probe) with
// its whole process group, and ends the command with status 130.
class EngineCommand
{
public:
    explicit EngineCommand(EngineEnvironment environment)
        : m_engine(std::make_unique<SeparationEngine>(std::move(environment)))
    {
        QObject::connect(m_engine.get(), &SeparationEngine::logAppended, [](const QString& entry) {
            QTextStream out(stdout);
            out << entry << '\n';
            out.flush();
        });
    }

    ~EngineCommand()
    {
        if (m_notifier) {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
            ::close(gInterruptPipe[0]);
            ::close(gInterruptPipe[1]);
            gInterruptPipe[0] = gInterruptPipe[1] = -1;
        }
    }

    SeparationEngine& engine() { return *m_engine; }

    /// Runs `operation` (which gets the engine) until its task ends; returns its exit status,
    /// or 130 when interrupted first.
    template<typename Operation> int exec(Operation operation)
    {
        QEventLoop loop;
        watchInterrupts(loop);
        int status = -1;
        QCoro::connect(operation(*m_engine), &loop, [&status, &loop](int result) {
            status = result;
            loop.exit(result);
        });
        if (status < 0)
            status = loop.exec();
        return status;
    }

private:
    void watchInterrupts(QEventLoop& loop)
    {
        if (::pipe2(gInterruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(gInterruptPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &loop, [this, &loop] {
            m_engine.reset();
            loop.exit(kInterrupted);
        });
        struct sigaction action
        {
        };
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }

    std::unique_ptr<SeparationEngine> m_engine;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

void printFailure(const QString& text)
{
    QTextStream(stderr) << text << '\n';
}

// Both operations end early when Ctrl-C destroys the engine while they wait.
QCoro::Task<int> findAndCheck(SeparationEngine& engine)
{
    const QPointer<SeparationEngine> guard(&engine);
    const std::optional<QString> python = co_await engine.findPython();
    if (!guard)
        co_return kInterrupted;
    if (!python) {
        printFailure(SeparationRunner::noPythonText());
        co_return 1;
    }
    const BackendCheck check = co_await engine.checkBackends(*python);
    if (!guard)
        co_return kInterrupted;
    if (check.available.isEmpty()) {
        printFailure(SeparationRunner::noBackendText(*python));
        co_return 1;
    }
    co_return 0;
}

QCoro::Task<int> install(SeparationEngine& engine)
{
    const QPointer<SeparationEngine> guard(&engine);
    const bool installed = co_await engine.installDemucs();
    if (!guard)
        co_return kInterrupted;
    if (!installed)
        printFailure(engine.stage().text());
    co_return installed ? 0 : 1;
}

// Reads "--OPTION PATH" (the only option either command has). Returns a usage error text, or
// an empty string.
QString parsePathOption(const QStringList& args, const QString& option, std::optional<QString>& path)
{
    ArgumentReader reader(args);
    while (!reader.atEnd()) {
        QString arg = reader.next();
        if (!arg.startsWith(QLatin1String("--")))
            return QStringLiteral("unexpected argument %1").arg(arg);
        const std::optional<QString> value = reader.valueOf(arg);
        if (arg != option)
            return QStringLiteral("unknown option %1").arg(arg);
        if (!value || value->isEmpty())
            return QStringLiteral("%1 needs a value").arg(arg);
        path = QFileInfo(*value).absoluteFilePath();
    }
    return {};
}

} // namespace

int runBackendsCommand(const QStringList& args)
{
    std::optional<QString> python;
    if (const QString error = parsePathOption(args, QStringLiteral("--python"), python); !error.isEmpty())
        return usageError(QStringLiteral("backends"), error);
    // A wrong path given on purpose is a mistake to report, not a reason to go searching.
    if (python) {
        if (const QString refusal = PathChecks::executableRefusal(*python); !refusal.isEmpty())
            return usageError(QStringLiteral("backends"), refusal);
    }
    if (!python) {
        // The interpreter chosen in the application's settings, read and never written.
        const QSettings settings(QStringLiteral("VELA"), QStringLiteral("VELA Divud"));
        const QString stored = settings.value(QStringLiteral("vela.pythonPath")).toString();
        if (!stored.isEmpty())
            python = stored;
    }

    const bool pythonGiven = python.has_value() && !args.isEmpty();
    EngineCommand command(EngineEnvironment::forCurrentUser());
    command.engine().setPythonOverridePath(python);
    const int pythonStatus = command.exec(findAndCheck);
    if (pythonGiven)
        return pythonStatus;
    // The built-in engine needs no Python: it alone is enough for a successful check.
    const bool builtIn = printBuiltInEngine();
    return builtIn ? 0 : pythonStatus;
}

int runInstallBackendCommand(const QStringList& args)
{
    std::optional<QString> base;
    if (const QString error = parsePathOption(args, QStringLiteral("--base-python"), base); !error.isEmpty())
        return usageError(QStringLiteral("install-backend"), error);
    EngineEnvironment environment = EngineEnvironment::forCurrentUser();
    if (base) {
        const QFileInfo file(*base);
        if (!file.isFile() || !file.isExecutable())
            return usageError(
                QStringLiteral("install-backend"), QStringLiteral("not an executable file: %1").arg(*base));
        environment.basePythonCandidates = {*base};
    }

    EngineCommand command(std::move(environment));
    return command.exec(install);
}
