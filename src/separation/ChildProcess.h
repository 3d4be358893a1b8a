// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/DecodedLine.h"
#include "separation/LineSplitter.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

class LineReaderThread;
class PrivateWorkFolder;

/// A child process whose output is read as it arrives, started as the leader of a new process
/// group so that a cancel reaches whatever it started in turn (ffmpeg, a second interpreter).
/// The child is sent SIGTERM if this process dies, and it ends only once its whole group has:
/// members that outlive it are stopped (SIGTERM, SIGKILL after the grace period), so no part of a
/// run is left behind. The environment (plus the variables set here) is inherited; the child
/// starts in an empty private folder of its own (see `PrivateWorkFolder`), never in ours, so
/// every path handed to it must be absolute. Standard input is the null device unless kept open.
/// Main thread only.
class ChildProcess : public QObject
{
    Q_OBJECT

public:
    /// How the child ended.
    struct Exit
    {
        bool launched = false;
        /// The exit code, or the signal number when a signal ended the child.
        int status = 0;
        bool crashed = false;
        /// The system's description of why the launch failed.
        QString launchError;
        /// The object was destroyed while waited for (its owner is going away): the child has been
        /// stopped, and the waiter must touch neither this object nor its owner any more.
        bool abandoned = false;
    };
    using ChunkHandler = std::function<void(const QByteArray&)>;
    using LineHandler = std::function<void(DecodedLine&&)>;

    explicit ChildProcess(QObject* parent = nullptr);
    /// Ends the process group if any member still runs (SIGTERM, SIGKILL after the grace
    /// period), waiting for it: nothing of the child outlives this object. Whoever still waits
    /// for the exit is resumed before this returns, so no waiting coroutine is left suspended.
    ~ChildProcess() override;

    /// Sets one environment variable of the child on top of the inherited ones. Before `start`.
    void setEnvironmentVariable(const QString& name, const QString& value);
    /// Tells a Python child to put neither its script's folder nor the current one on its module
    /// path. Before `start`.
    void isolatePythonPath();
    /// How long members of the group get between SIGTERM and SIGKILL (3 s unless set).
    void setGracePeriod(std::chrono::milliseconds grace) { m_grace = grace; }

    /// Called with every chunk of standard output as it is read, and with what is left at exit.
    void setStandardOutputHandler(ChunkHandler handler) { m_onStandardOutput = std::move(handler); }
    /// Instead of chunks: standard output is read, cut into lines and decoded on a thread of its
    /// own, and every line, the last one without a line feed included, is handed to `handler` in
    /// order on the main thread. Before `start`.
    void setStandardOutputLineHandler(LineHandler handler);
    /// Called with every chunk of standard error as it is read, and with what is left at exit.
    void setStandardErrorHandler(ChunkHandler handler) { m_onStandardError = std::move(handler); }

    /// Makes standard input a pipe that `writeToStandardInput` feeds, instead of the null
    /// device. Before `start`.
    void keepStandardInputOpen() { m_process.setStandardInputFile(QString()); }
    /// Hands `bytes` to the child's standard input (kept open), in order, as it reads them.
    void writeToStandardInput(const QByteArray& bytes) { m_process.write(bytes); }
    /// The child reads the end of its standard input once what was written is through.
    void closeStandardInput() { m_process.closeWriteChannel(); }

    /// Launches the child. The outcome, including a failed launch, arrives through `waitForExit`.
    void start(const QString& program, const QStringList& arguments);
    /// Resolves once the child has exited (after its remaining output went to the handlers) and
    /// no other member of its group runs any more, or once it could not be launched; resumed
    /// from the event loop, never from within this object's handlers. If this object is
    /// destroyed first, it resolves from the destructor with `abandoned` set.
    QCoro::Task<Exit> waitForExit();

    bool hasEnded() const { return m_ended; }
    qint64 processId() const { return m_pid; }

    /// Sends SIGTERM to the child's process group; SIGKILL follows after `grace` if any member
    /// of the group is still alive then.
    void terminateGroup(std::chrono::milliseconds grace);

Q_SIGNALS:
    /// Emitted once, when the child has exited or could not be launched.
    void ended();

private:
    class ExitAwaiter;

    void drainAndEnd(int exitCode, QProcess::ExitStatus exitStatus);
    // Stops what the child left running in its group, then ends.
    void endLeftovers();
    void end();
    void endWithLaunchFailure();
    void finishLines();
    void resumeWaiters();

    // Removed once the child has ended, or last of all (declared first) if it never does.
    std::unique_ptr<PrivateWorkFolder> m_workFolder;
    QProcess m_process;
    ChunkHandler m_onStandardOutput;
    LineHandler m_onLine;
    std::unique_ptr<LineReaderThread> m_lineReader;
    // Used only when no pipe could be made for the reading thread.
    LineSplitter m_fallbackLines;
    ChunkHandler m_onStandardError;
    qint64 m_pid = 0;
    std::chrono::milliseconds m_grace {std::chrono::seconds(3)};
    bool m_exited = false;
    bool m_ended = false;
    Exit m_exit;
    // Coroutines suspended in `waitForExit`, resumed once each: from the event loop after the
    // end, or from the destructor.
    std::vector<std::coroutine_handle<>> m_waiters;
};
