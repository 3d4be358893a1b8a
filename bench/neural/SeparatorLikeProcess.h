// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process settings the separator program runs with, so that a benchmark measures what a
// separation costs: OpenMP workers that sleep when idle instead of spinning against the BLAS
// threads (read by OpenMP when it is loaded, so the program starts itself again with it set) and
// large freed blocks kept on the heap for the next segment.
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

inline void runLikeTheSeparator(char** argv)
{
    if (!std::getenv("OMP_WAIT_POLICY")) {
        char path[4096];
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (length > 0) {
            path[length] = '\0';
            ::setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
            ::execv(path, argv);
            ::unsetenv("OMP_WAIT_POLICY");
        }
    }
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}
