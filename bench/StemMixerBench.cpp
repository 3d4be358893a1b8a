// SPDX-License-Identifier: GPL-3.0-or-later
// The real-time mix: 13 stereo stems rendered in 512-frame blocks on one core, as the device
// callback calls it. Counter x_realtime: seconds of audio rendered per second (goal >= 500).
// Two cases: steady gains, and every gain changing every block (each block ramps).
#include "BenchStems.h"
#include "audio/StemMixer.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {
constexpr int kStems = 13;
constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr long long kFrames = 20LL * kRate;

std::vector<StemMixer::Stem> makeStems()
{
    return BenchStems::inMemory(kStems, kFrames, 0.5f);
}

void renderBlocks(benchmark::State& state, bool changeGains)
{
    StemMixer mixer;
    mixer.setStems(makeStems());
    mixer.setPlaying(true);
    std::vector<float> left(kBlock), right(kBlock);
    float* out[] = {left.data(), right.data()};
    long long rendered = 0;
    int block = 0;
    for (auto _ : state) {
        if (changeGains) {
            for (int s = 0; s < kStems; ++s)
                mixer.setGain(s, (block + s) % 2 ? 0.25f : 0.75f);
        }
        mixer.render(out, 2, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        rendered += kBlock;
        if (++block % 1500 == 0)
            mixer.seek(0); // stay inside the stems, which keeps every stem playing
    }
    state.counters["x_realtime"] = benchmark::Counter(double(rendered) / kRate, benchmark::Counter::kIsRate);
}

void BM_Render13StemsSteadyGains(benchmark::State& state)
{
    renderBlocks(state, false);
}

void BM_Render13StemsRampingGains(benchmark::State& state)
{
    renderBlocks(state, true);
}
} // namespace

BENCHMARK(BM_Render13StemsSteadyGains)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Render13StemsRampingGains)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
