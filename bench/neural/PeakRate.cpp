// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeakRate.h"

#include "neural/common/MatrixPrecision.h"

#include <torch/torch.h>

#include <chrono>
#include <immintrin.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The lanes' sum, through memory: the reduction intrinsic trips a warning in GCC's own header.
__attribute__((target("avx512f"))) float sum(__m512 v)
{
    // The intrinsic's reduction is replaced by a 64-byte aligned store, which _mm512_store_ps
    // requires, followed by a plain loop over the 16 lanes.
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, v);
    float s = 0;
    for (float x : lanes)
        s += x;
    return s;
}

// Each call runs this many rounds over twelve accumulators, which is 240 million vector
// instructions, so thread start-up and the final reduction barely count in the timing.
constexpr long kIterations = 20'000'000;

// Twelve independent accumulators hide the FMA latency on two ports.
__attribute__((target("avx512f"))) float fmaLoop(float seed)
{
    __m512 acc[12];
    for (auto& a : acc)
        a = _mm512_set1_ps(seed);
    // Multiplying by just under 1 and adding a tiny constant pulls each accumulator toward the
    // fixed point c / (1 − m) = 1e-7 / 1e-6 = 0.1, so no value overflows however many rounds run.
    const __m512 m = _mm512_set1_ps(0.999999f), c = _mm512_set1_ps(1e-7f);
    for (long i = 0; i < kIterations; ++i)
        for (auto& a : acc)
            a = _mm512_fmadd_ps(a, m, c);
    __m512 s = acc[0];
    for (int i = 1; i < 12; ++i)
        s = _mm512_add_ps(s, acc[i]);
    return sum(s);
}

__attribute__((target("avx512f,avx512bf16"))) float dotLoop(float seed)
{
    __m512 acc[12];
    for (auto& a : acc)
        a = _mm512_set1_ps(seed);
    // Both halves hold bfloat16 pairs of 1e-3, so each lane adds 2 × 1e-6 per instruction and the
    // sums grow slowly.
    const __m512bh x = _mm512_cvtne2ps_pbh(_mm512_set1_ps(1e-3f), _mm512_set1_ps(1e-3f));
    for (long i = 0; i < kIterations; ++i)
        for (auto& a : acc)
            a = _mm512_dpbf16_ps(a, x, x);
    __m512 s = acc[0];
    for (int i = 1; i < 12; ++i)
        s = _mm512_add_ps(s, acc[i]);
    return sum(s);
}

// flopsPerCall: what one call of `loop` computes on one thread.
double onThreads(int threads, float (*loop)(float), double flopsPerCall)
{
    std::vector<std::thread> workers;
    // Each thread stores its loop's result in its own slot, so the loop's output has a use.
    std::vector<float> sink(threads);
    // The clock spans everything from the first thread's creation to the last join, so any thread
    // that starts late lowers the reported rate.
    const auto t0 = Clock::now();
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] { sink[t] = loop(static_cast<float>(t)); });
    for (auto& w : workers)
        w.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // The rate is the total flops over all threads divided by wall seconds. For example, the
    // float32 loop does 7.68e9 flops per call, so 2 threads taking 1 s give 15.36 GFLOP/s.
    return flopsPerCall * threads / seconds / 1e9;
}

double gemm(torch::ScalarType type)
{
    constexpr int64_t n = 2048;
    const torch::Tensor a = torch::randn({n, n}).to(type), b = torch::randn({n, n}).to(type);
    // An untimed first product runs before the timed rounds.
    torch::Tensor c = torch::mm(a, b);
    double best = 0;
    for (int r = 0; r < 4; ++r) {
        const auto t0 = Clock::now();
        c = torch::mm(a, b);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        // One 2048 × 2048 product counts 2·n³ ≈ 17.2 GFLOP. Only the best of the four rounds is
        // kept, so a single slow round does not lower the result.
        best = std::max(best, 2.0 * n * n * n / s / 1e9);
    }
    return best;
}

} // namespace

PeakRate PeakRate::measure(int threads)
{
    PeakRate p;
    // 12 vectors of 16 lanes, 2 operations per FMA; bf16: 32 products and 32 additions per lane pair.
    if (vela::neural::cpuHasFlag("avx512f")) {
        p.fmaFloat32 = onThreads(threads, fmaLoop, 12.0 * 16 * 2 * kIterations);
    }
    // The matrix products run on the compute library's own thread count; `threads` is not passed
    // to them.
    p.gemmFloat32 = gemm(torch::kFloat);
    if (vela::neural::cpuHasFlag("avx512_bf16")) {
        p.dotBfloat16 = onThreads(threads, dotLoop, 12.0 * 16 * 4 * kIterations);
        // Where the CPU lacks bfloat16 dot products, both bfloat16 rates stay 0.
        p.gemmBfloat16 = gemm(torch::kBFloat16);
    }
    return p;
}
