// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

/// Set when the program was asked to stop (SIGTERM, SIGINT); long work polls it between
/// steps and unwinds with `Stopped`. Any thread; the handler only stores to an atomic.
class StopFlag
{
public:
    /// Thrown by `check()` once a stop was requested.
    struct Stopped
    {
    };

    /// Routes SIGTERM and SIGINT to `request()`; SIGPIPE is ignored.
    static void installSignalHandlers();
    static void request() { s_requested.store(true); }
    static bool isRequested() { return s_requested.load(); }
    /// Throws `Stopped` when a stop was requested.
    static void check()
    {
        if (isRequested())
            throw Stopped {};
    }
    /// Forgets a request (tests).
    static void reset() { s_requested.store(false); }

private:
    static std::atomic<bool> s_requested;
};
