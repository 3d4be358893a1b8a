// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/ProcessGroup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace ProcessGroup {

namespace {

constexpr std::chrono::milliseconds kPollInterval {20};
constexpr std::chrono::milliseconds kAfterKill {2000};

// The process group and state of one process from /proc/PID/stat, or false when it is gone.
bool readStat(const QString& pid, qint64& group, char& state)
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(512);
    // The command name in parentheses may hold spaces; the fields after its last ')' do not.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // state, ppid, pgrp, ...
    if (fields.size() < 3 || fields.at(0).isEmpty())
        return false;
    state = fields.at(0).at(0);
    group = fields.at(2).toLongLong();
    return true;
}

bool waitUntilNoneRuns(qint64 group, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    while (hasRunningMembers(group)) {
        if (clock.elapsed() >= limit.count())
            return false;
        QThread::msleep(static_cast<unsigned long>(kPollInterval.count()));
    }
    return true;
}

} // namespace

void becomeLeader()
{
    ::setpgid(0, 0);
}

void becomeLeaderTiedTo(pid_t parent)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have ended between the fork and the line above; nobody would tell us then.
    if (::getppid() != parent)
        ::raise(SIGTERM);
}

void signal(qint64 group, int signalNumber)
{
    if (group > 0)
        ::kill(-static_cast<pid_t>(group), signalNumber);
}

bool isAlive(qint64 group)
{
    if (group <= 0)
        return false;
    return ::kill(-static_cast<pid_t>(group), 0) == 0 || errno == EPERM;
}

bool hasRunningMembers(qint64 group)
{
    if (!isAlive(group))
        return false;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool sawProc = false;
    for (const QString& pid : pids) {
        if (pid.isEmpty() || !pid.at(0).isDigit())
            continue;
        sawProc = true;
        qint64 memberGroup = 0;
        char state = 0;
        if (readStat(pid, memberGroup, state) && memberGroup == group && state != 'Z' && state != 'X')
            return true;
    }
    // Without /proc, trust the signal probe.
    return !sawProc;
}

void endAndWait(qint64 group, std::chrono::milliseconds grace)
{
    if (!hasRunningMembers(group))
        return;
    signal(group, SIGTERM);
    if (waitUntilNoneRuns(group, grace))
        return;
    signal(group, SIGKILL);
    waitUntilNoneRuns(group, kAfterKill);
}

} // namespace ProcessGroup
