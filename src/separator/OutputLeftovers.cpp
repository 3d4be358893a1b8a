// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/OutputLeftovers.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// A scratch track ".vela-TRACK-PID.wav" (vocals, drums, a model's output in a chain) whose
// process no longer runs.
bool isOrphanedScratch(const std::string& name)
{
    if (!startsWith(name, ".vela-") || name.size() < 12 || name.compare(name.size() - 4, 4, ".wav") != 0)
        return false;
    const std::size_t dash = name.rfind('-', name.size() - 5);
    if (dash == std::string::npos || dash < 6)
        return false;
    const std::string digits = name.substr(dash + 1, name.size() - 4 - dash - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
        return false;
    const auto pid = pid_t(std::atol(digits.c_str()));
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

int OutputLeftovers::remove(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Today's converted input has no name; an old named one is always a leftover.
        if (!startsWith(name, ".vela-input-") && !isOrphanedScratch(name))
            continue;
        struct stat info
        {
        };
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::getuid())
            continue;
        if (::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}
