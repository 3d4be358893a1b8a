// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <chrono>
#include <sys/types.h>

/// POSIX process groups for child processes: a child becomes the leader of a group named by its
/// own process id, so one signal reaches the child and everything it started. Any thread.
namespace ProcessGroup {

/// Runs in the forked child before exec: makes it the leader of a new group.
/// Async-signal-safe.
void becomeLeader();

/// Runs in the forked child before exec: as `becomeLeader`, and the child receives SIGTERM when
/// `parent` (the process that forked it) ends, however it ends, so a killed application or
/// command line leaves no separation running. Async-signal-safe.
void becomeLeaderTiedTo(pid_t parent);

/// Sends `signalNumber` to every process of the group `group`.
void signal(qint64 group, int signalNumber);

/// True while any process (a zombie included) still belongs to the group.
bool isAlive(qint64 group);

/// True while a process of the group is still running; zombies waiting for a parent that
/// never reaps them do not count. Reads /proc.
bool hasRunningMembers(qint64 group);

/// Blocks until no member of `group` runs: SIGTERM first, SIGKILL after `grace`. Gives up a
/// short while after the SIGKILL (a process stuck in the kernel cannot be waited for).
void endAndWait(qint64 group, std::chrono::milliseconds grace);

} // namespace ProcessGroup
