// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/StopFlag.h"

#include <csignal>

std::atomic<bool> StopFlag::s_requested {false};

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void StopFlag::installSignalHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = [](int) { StopFlag::request(); };
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A reader that went away must not kill the program before it removed its unfinished
    // files: a write to it fails instead (see ProtocolWriter).
    std::signal(SIGPIPE, SIG_IGN);
}
