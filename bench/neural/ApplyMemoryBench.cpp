// SPDX-License-Identifier: GPL-3.0-or-later
// Streams MINUTES of stereo noise through the overlap-add apply that the RoFormer, MDX23C, SCNet
// and HDemucs families share, with a forward that only scales the chunk, and prints the peak
// resident memory. The model's own memory is that of one chunk whatever the song's length, so
// what could grow with the song is the apply's buffering: run it at 5 and at 60 minutes.
//   apply_memory_bench MINUTES [CHUNK_FRAMES] [NUM_OVERLAP] [SOURCES]
#include "ProcessUsage.h"
#include "neural/common/OverlapAddApply.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace vela::neural;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MINUTES [CHUNK_FRAMES] [NUM_OVERLAP] [SOURCES]\n", argv[0]);
        return 2;
    }
    const double minutes = std::atof(argv[1]);
    OverlapAddOptions options;
    options.chunkSize = argc > 2 ? std::atoll(argv[2]) : 352800; // 8 s, the RoFormers' chunk
    options.numOverlap = argc > 3 ? std::atoll(argv[3]) : 2;
    options.sources = argc > 4 ? std::atoll(argv[4]) : 2;
    options.channels = 2;
    const int64_t rate = 44100;
    const auto total = static_cast<int64_t>(minutes * 60 * rate);
    const int64_t sources = options.sources;

    auto forward = [sources](const torch::Tensor& chunk) {
        return chunk.unsqueeze(1).expand({-1, sources, -1, -1}).mul(0.5).contiguous();
    };
    double checksum = 0;
    int64_t delivered = 0;
    auto sink = [&](const float* const* out, int64_t frames) {
        checksum += out[0][0] + out[0][frames - 1];
        delivered += frames;
    };
    OverlapAddApply apply(forward, options, total, sink, [](int64_t, int64_t) { return true; });

    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.f, 0.1f);
    std::vector<float> block(2 * 4096);
    const auto start = std::chrono::steady_clock::now();
    for (int64_t pushed = 0; pushed < total;) {
        const int64_t n = std::min<int64_t>(4096, total - pushed);
        for (int64_t i = 0; i < 2 * n; ++i)
            block[i] = noise(random);
        apply.push(block.data(), n);
        pushed += n;
    }
    apply.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%.1f min, chunk %lld, overlap %lld, %lld sources: %lld frames out in %.1f s, peak RSS %ld KiB "
        "(checksum %.3f)\n",
        minutes, static_cast<long long>(options.chunkSize), static_cast<long long>(options.numOverlap),
        static_cast<long long>(sources), static_cast<long long>(delivered), seconds, bench::peakRssKib(),
        checksum);
    return delivered == total ? 0 : 1;
}
