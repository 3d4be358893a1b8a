// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/ChildProcess.h"

#include "separation/LineReaderThread.h"
#include "separation/PrivateWorkFolder.h"
#include "separation/ProcessGroup.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>
#include <csignal>
#include <unistd.h>

ChildProcess::ChildProcess(QObject* parent)
    : QObject(parent)
{
    m_process.setStandardInputFile(QProcess::nullDevice());
    const pid_t self = ::getpid();
    m_process.setChildProcessModifier([self] { ProcessGroup::becomeLeaderTiedTo(self); });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
        const QByteArray chunk = m_process.readAllStandardOutput();
        if (m_onStandardOutput)
            m_onStandardOutput(chunk);
        else if (m_onLine)
            m_fallbackLines.feed(chunk, [this](QByteArrayView line) { m_onLine(DecodedLine::decode(line)); });
    });
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] {
        if (m_onStandardError)
            m_onStandardError(m_process.readAllStandardError());
    });
    connect(&m_process, &QProcess::finished, this, &ChildProcess::drainAndEnd);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            endWithLaunchFailure();
    });
}

ChildProcess::~ChildProcess()
{
    m_process.disconnect(this);
    // Quitting during a run: the child and whatever it started get the same chance to stop as on
    // a cancel, and the application exits only after they have.
    if (m_pid > 0 && (m_process.state() != QProcess::NotRunning || ProcessGroup::hasRunningMembers(m_pid)))
        ProcessGroup::endAndWait(m_pid, m_grace);
    // The child has ended by now but QProcess has not noticed yet; it reaps it here rather than
    // warning from its destructor that it was destroyed with the process still running.
    if (m_process.state() != QProcess::NotRunning)
        m_process.waitForFinished(1000);
    m_lineReader.reset();
    // A coroutine left suspended here would never be freed: resume it, telling it this object
    // (and, as a rule, its owner) is on its way out.
    m_exit.abandoned = true;
    resumeWaiters();
}

class ChildProcess::ExitAwaiter
{
public:
    explicit ExitAwaiter(ChildProcess& process)
        : m_process(process)
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { m_process.m_waiters.push_back(waiter); }
    void await_resume() const noexcept { }

private:
    ChildProcess& m_process;
};

void ChildProcess::setEnvironmentVariable(const QString& name, const QString& value)
{
    QProcessEnvironment environment = m_process.processEnvironment();
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    environment.insert(name, value);
    m_process.setProcessEnvironment(environment);
}

void ChildProcess::isolatePythonPath()
{
    QProcessEnvironment environment = m_process.processEnvironment();
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    m_process.setProcessEnvironment(PrivateWorkFolder::withSafePythonPath(environment));
}

void ChildProcess::setStandardOutputLineHandler(LineHandler handler)
{
    m_onLine = handler;
    auto reader = std::make_unique<LineReaderThread>(this, std::move(handler));
    if (!reader->isValid())
        return; // read on the main thread instead
    // The child writes straight into the reading thread's pipe; QProcess' own is not used.
    const int writeEnd = reader->writeEnd();
    m_process.setStandardOutputFile(QProcess::nullDevice());
    const pid_t self = ::getpid();
    m_process.setChildProcessModifier([writeEnd, self] {
        ProcessGroup::becomeLeaderTiedTo(self);
        ::dup2(writeEnd, STDOUT_FILENO);
    });
    m_lineReader = std::move(reader);
}

void ChildProcess::start(const QString& program, const QStringList& arguments)
{
    m_workFolder = std::make_unique<PrivateWorkFolder>();
    m_process.setWorkingDirectory(m_workFolder->path());
    m_process.start(program, arguments);
    m_pid = m_process.processId();
    if (m_lineReader)
        m_lineReader->start();
}

void ChildProcess::finishLines()
{
    if (m_lineReader) {
        m_lineReader->finish();
    } else if (m_onLine) {
        m_fallbackLines.feed(m_process.readAllStandardOutput(),
            [this](QByteArrayView line) { m_onLine(DecodedLine::decode(line)); });
        m_fallbackLines.finish([this](QByteArrayView line) { m_onLine(DecodedLine::decode(line)); });
    }
    m_onLine = nullptr;
}

QCoro::Task<ChildProcess::Exit> ChildProcess::waitForExit()
{
    if (!m_ended)
        co_await ExitAwaiter(*this);
    co_return m_exit;
}

void ChildProcess::terminateGroup(std::chrono::milliseconds grace)
{
    if (m_pid <= 0)
        return;
    const qint64 group = m_pid;
    ProcessGroup::signal(group, SIGTERM);
    // Right after the fork the child may not lead its group yet; while it runs its id is ours.
    if (m_process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_pid), SIGTERM);
    // No context object: the escalation must happen even if this object is gone by then.
    QTimer::singleShot(grace, [group] {
        if (ProcessGroup::isAlive(group))
            ProcessGroup::signal(group, SIGKILL);
    });
}

void ChildProcess::drainAndEnd(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (m_ended || m_exited)
        return;
    // Whatever the child wrote last is still in the buffers and pipes: hand it on before the end.
    finishLines();
    const QByteArray out = m_process.readAllStandardOutput();
    if (!out.isEmpty() && m_onStandardOutput)
        m_onStandardOutput(out);
    const QByteArray err = m_process.readAllStandardError();
    if (!err.isEmpty() && m_onStandardError)
        m_onStandardError(err);
    m_onStandardOutput = nullptr;
    m_onStandardError = nullptr;

    m_exit.launched = true;
    m_exit.status = exitCode;
    m_exit.crashed = exitStatus == QProcess::CrashExit;
    m_exited = true;
    if (ProcessGroup::hasRunningMembers(m_pid))
        endLeftovers();
    else
        end();
}

void ChildProcess::endLeftovers()
{
    ProcessGroup::signal(m_pid, SIGTERM);
    auto* poll = new QTimer(this);
    poll->setInterval(20);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto killed = std::make_shared<bool>(false);
    connect(poll, &QTimer::timeout, this, [this, poll, clock, killed] {
        if (ProcessGroup::hasRunningMembers(m_pid)) {
            if (!*killed && clock->elapsed() >= m_grace.count()) {
                ProcessGroup::signal(m_pid, SIGKILL);
                *killed = true;
                clock->restart();
                return;
            }
            // After SIGKILL only a process stuck in the kernel stays; it cannot be waited for.
            if (!*killed || clock->elapsed() < 2000)
                return;
        }
        poll->stop();
        poll->deleteLater();
        end();
    });
    poll->start();
}

void ChildProcess::end()
{
    m_ended = true;
    // Nothing of the child runs any more: its folder goes now, not whenever this object does.
    m_workFolder.reset();
    Q_EMIT ended();
    // Queued, so that the waiter goes on once this object's handlers have returned; should this
    // object go first, the destructor resumes it instead.
    QMetaObject::invokeMethod(this, &ChildProcess::resumeWaiters, Qt::QueuedConnection);
}

void ChildProcess::resumeWaiters()
{
    // One at a time: a waiter may destroy this object, which resumes the others itself.
    const QPointer<ChildProcess> self(this);
    while (self && !m_waiters.empty()) {
        const std::coroutine_handle<> waiter = m_waiters.front();
        m_waiters.erase(m_waiters.begin());
        waiter.resume();
    }
}

void ChildProcess::endWithLaunchFailure()
{
    if (m_ended)
        return;
    finishLines();
    m_onStandardOutput = nullptr;
    m_onStandardError = nullptr;
    m_exit.launched = false;
    m_exit.status = -1;
    m_exit.launchError = m_process.errorString();
    end();
}
