// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/ProcessGroup.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace ProcessGroup {

void becomeLeader()
{
    ::setpgid(0, 0);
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

} // namespace ProcessGroup
