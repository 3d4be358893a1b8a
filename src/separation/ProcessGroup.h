// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

/// POSIX process groups for child processes: a child becomes the leader of a group named by its
/// own process id, so one signal reaches the child and everything it started. Any thread.
namespace ProcessGroup {

/// Runs in the forked child before exec: makes it the leader of a new group.
/// Async-signal-safe.
void becomeLeader();

/// Sends `signalNumber` to every process of the group `group`.
void signal(qint64 group, int signalNumber);

/// True while any process (a zombie included) still belongs to the group.
bool isAlive(qint64 group);

} // namespace ProcessGroup
