// SPDX-License-Identifier: GPL-3.0-or-later
// Playback slowed to 80 % and raised two semitones: 13 stereo stems mixed, stretched by the stage's
// thread and copied out by a stand-in for the device callback in 512-frame blocks, both threads
// pinned to one core. Counters: x_realtime, seconds of audio delivered per second of processor
// time of that core (goal >= 20; x_realtime_wall the same per wall second, lower on a busy machine);
// callback_max_us and callback_p99_us, the time one callback took (goal: well under one block, 11,610 us).
// The untouched path (100 %, 0) is measured the same way for comparison.
// BM_ChangeBecomesAudible: how long after a change of key the callback plays the new key, with
// the callback paced as a device paces it (one 512-frame block per block's time): change_ms, from
// the change to the first block that sounds in the new key; ring_ms, the read-ahead ring's
// length. A change of tempo takes the same path through the ring and the stretcher.
#include "BenchStems.h"
#include "audio/MixStretcher.h"
#include "audio/PlaybackRenderer.h"
#include "audio/StemMixer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <ctime>
#include <sched.h>
#include <thread>
#include <vector>

namespace {
constexpr int kStems = 13;
constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr long long kFrames = 30LL * kRate;

std::vector<StemMixer::Stem> makeStems()
{
    return BenchStems::inMemory(kStems, kFrames, 0.5f);
}

// Processor time of the whole process: on one core, the time that core was busy with it,
// which a machine shared with other work does not inflate as it does wall time.
double processSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void pinToOneCore()
{
    // Threads made after this inherit the mask: the stage's thread shares the core.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu(), &set);
    sched_setaffinity(0, sizeof(set), &set);
}

void play(benchmark::State& state, double tempo, int semitones)
{
    pinToOneCore();
    StemMixer mixer;
    mixer.setStems(makeStems());
    mixer.setPlaying(true);
    PlaybackRenderer renderer(mixer);
    renderer.prepare(kRate, 2);
    renderer.setTempoAndPitch(tempo, semitones);
    // A loop over the whole stems keeps every stem sounding however long the run.
    renderer.setLoop(0, kFrames);

    std::vector<float> left(kBlock), right(kBlock);
    float* out[] = {left.data(), right.data()};
    std::vector<double> callbackUs;
    callbackUs.reserve(1 << 16);
    long long delivered = 0;
    const bool stretched = tempo != 1.0 || semitones != 0;
    const auto begin = std::chrono::steady_clock::now();
    const double cpuBegin = processSeconds();
    for (auto _ : state) {
        const long long before = renderer.position();
        const auto t0 = std::chrono::steady_clock::now();
        renderer.render(out, 2, kBlock);
        const auto t1 = std::chrono::steady_clock::now();
        callbackUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        benchmark::DoNotOptimize(left.data());
        // Blocks the stage had not prepared yet came out silent: count only real ones, and
        // give the core to the stage instead of spinning.
        if (!stretched || renderer.position() != before)
            delivered += kBlock;
        else
            std::this_thread::yield();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double cpu = processSeconds() - cpuBegin;
    std::sort(callbackUs.begin(), callbackUs.end());
    state.counters["x_realtime"] = double(delivered) / kRate / cpu;
    state.counters["x_realtime_wall"] = double(delivered) / kRate / wall;
    state.counters["callback_max_us"] = callbackUs.empty() ? 0.0 : callbackUs.back();
    state.counters["callback_p99_us"] = callbackUs.empty() ? 0.0 : callbackUs[callbackUs.size() * 99 / 100];
    state.counters["underruns"] = double(renderer.underruns());
}

void BM_Stretched13Stems80Percent2Semitones(benchmark::State& state)
{
    play(state, 0.8, 2);
}

// The same work on one thread without a queue: the mixer rendered and stretched block by block.
void BM_MixAndStretchInline13Stems(benchmark::State& state)
{
    StemMixer mixer;
    mixer.setStems(makeStems());
    mixer.setPlaying(true);
    long long out = 0;
    MixStretcher stretcher(kRate, 2, 0.8, 2, [&](const float*, std::int64_t n) { out += n; });
    std::vector<float> left(kBlock), right(kBlock), interleaved(2 * kBlock);
    float* planes[] = {left.data(), right.data()};
    const double cpuBegin = processSeconds();
    for (auto _ : state) {
        mixer.render(planes, 2, kBlock);
        for (int i = 0; i < kBlock; ++i) {
            interleaved[std::size_t(2 * i)] = left[std::size_t(i)];
            interleaved[std::size_t(2 * i + 1)] = right[std::size_t(i)];
        }
        stretcher.push(interleaved.data(), kBlock);
        if (mixer.position() >= kFrames - kBlock)
            mixer.seek(0);
    }
    state.counters["x_realtime"] = double(out) / kRate / (processSeconds() - cpuBegin);
}

void BM_Untouched13Stems(benchmark::State& state)
{
    play(state, 1.0, 0);
}

// The frequency of a pure tone in one block, from its zero crossings.
double blockFrequency(const std::vector<float>& block)
{
    int first = -1;
    int last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < block.size(); ++i) {
        if ((block[i - 1] < 0.0f) != (block[i] < 0.0f)) {
            if (first < 0)
                first = int(i);
            last = int(i);
            ++crossings;
        }
    }
    return crossings > 1 ? double(crossings - 1) * kRate / 2.0 / double(last - first) : 0.0;
}

void BM_ChangeBecomesAudible(benchmark::State& state)
{
    // One stem of a 440 Hz tone: the key heard is the tone's frequency.
    auto tone = std::make_shared<DecodedStem>(2, kFrames, double(kRate));
    for (int c = 0; c < 2; ++c)
        for (long long i = 0; i < kFrames; ++i)
            tone->plane(c)[i] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(i) / kRate));
    const double before = 440.0 * std::exp2(2.0 / 12.0);
    const double after = 440.0 * std::exp2(9.0 / 12.0);
    std::vector<double> latencies;
    for (auto _ : state) {
        StemMixer mixer;
        mixer.setStems({{tone, 1.0f}});
        mixer.setPlaying(true);
        PlaybackRenderer renderer(mixer);
        renderer.prepare(kRate, 2);
        renderer.setTempoAndPitch(0.8, 2);
        std::vector<float> left(kBlock), right(kBlock);
        float* out[] = {left.data(), right.data()};
        const auto blockTime = std::chrono::microseconds(1000000LL * kBlock / kRate);
        auto next = std::chrono::steady_clock::now();
        const auto callback = [&] {
            next += blockTime;
            std::this_thread::sleep_until(next);
            renderer.render(out, 2, kBlock);
        };
        // A second at the first key: the ring is full and the stretcher settled.
        for (int i = 0; i < kRate / kBlock; ++i)
            callback();
        renderer.setTempoAndPitch(0.8, 9);
        long long frames = 0;
        for (int i = 0; i < 200; ++i, frames += kBlock) {
            callback();
            if (blockFrequency(left) > (before + after) / 2.0)
                break;
        }
        latencies.push_back(1000.0 * double(frames) / kRate);
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["change_ms"] = latencies[latencies.size() / 2];
    state.counters["change_max_ms"] = latencies.back();
    state.counters["ring_ms"] = 1000.0 * PlaybackRenderer::kAheadFrames / kRate;
}
} // namespace

BENCHMARK(BM_Stretched13Stems80Percent2Semitones)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixAndStretchInline13Stems)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Untouched13Stems)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeBecomesAudible)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
