// SPDX-License-Identifier: GPL-3.0-or-later
// Splits a drum stem into all four bands and reports the time and peak memory it took:
//
//   drum_split_bench DRUMS.wav OUTPUT_DIR
//
// e.g. an hour of stereo noise: sox -R -n -r 44100 -c 2 -b 16 drums.wav synth 3600 pinknoise
#include "separator/SubStems.h"

#include <cstdio>
#include <exception>
#include <sys/resource.h>

namespace {

double seconds(const timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: drum_split_bench DRUMS.wav OUTPUT_DIR\n");
        return 2;
    }
    const std::set<std::string> wanted(SubStems::drumIds().begin(), SubStems::drumIds().end());
    try {
        SubStems::splitDrums(
            argv[1], wanted, argv[2], StemFormat::wav16, [](const std::string&, const std::string&) {});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "drum_split_bench: %s\n", error.what());
        return 1;
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("CPU %.1f s, peak RSS %ld MB\n", seconds(usage.ru_utime) + seconds(usage.ru_stime),
        usage.ru_maxrss / 1024);
    return 0;
}
