// SPDX-License-Identifier: GPL-3.0-or-later
// One RoFormer layer pair (rotary attention + feed-forward) over time and over the bands, at a
// full-size model's shapes with random weights, timed in wall and process CPU seconds. Quick to
// run beside a whole chunk's forward; --save / --check keep the outputs to confirm that a faster
// version computes the same (signal-to-difference ratio in dB).
//   roformer_layer_bench [--threads N] [--reps R] [--dim D] [--heads H] [--dim-head E]
//                        [--frames T] [--bands B] [--save FILE | --check FILE] [--profile 1]
#include "LayerProfile.h"
#include "ProcessUsage.h"
#include "SeparatorLikeProcess.h"

#include "neural/common/ComputeThreads.h"
#include "neural/roformer/Attention.h"
#include "neural/roformer/FeedForward.h"

#include <c10/core/InferenceMode.h>
#include <torch/torch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace vela::neural;

namespace {

// Adds up the wall and process-CPU seconds of every call it wraps. The CPU figure covers all
// threads, so it exceeds the wall figure when the work runs in parallel.
struct Clock
{
    double wall = 0, cpu = 0;
    template<typename F> torch::Tensor add(F&& run)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = bench::processCpuSeconds();
        torch::Tensor out = run();
        cpu += bench::processCpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return out;
    }
};

} // namespace

int main(int argc, char** argv)
{
    runLikeTheSeparator(argv);
    // The defaults give an 801-frame × 60-band grid of 384-wide tokens, with 8 heads of 64.
    int threads = 2, reps = 1;
    int64_t dim = 384, heads = 8, dimHead = 64, frames = 801, bands = 60;
    std::string save, check;
    bool profileOperators = false;
    // Options are read as flag and value pairs. An unknown flag is skipped together with its
    // value, and a last flag with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = argv[i + 1];
        if (a == "--threads")
            threads = std::atoi(v);
        else if (a == "--reps")
            reps = std::atoi(v);
        else if (a == "--dim")
            dim = std::atoll(v);
        else if (a == "--heads")
            heads = std::atoll(v);
        else if (a == "--dim-head")
            dimHead = std::atoll(v);
        else if (a == "--frames")
            frames = std::atoll(v);
        else if (a == "--bands")
            bands = std::atoll(v);
        else if (a == "--save")
            save = v;
        else if (a == "--check")
            check = v;
        else if (a == "--profile")
            profileOperators = std::atoi(v) != 0;
    }
    setComputeThreads(threads);
    // The fixed seed gives the same weights and input on every run, and --check depends on that to
    // compare outputs from separate runs.
    torch::manual_seed(3);
    Attention attention(dim, heads, dimHead, false);
    FeedForward feedForward(dim, 4);
    {
        torch::NoGradGuard noGrad;
        for (auto& p : attention->parameters())
            p.copy_(torch::randn(p.sizes()) / std::sqrt(static_cast<double>(p.size(-1))));
        for (auto& p : feedForward->parameters())
            p.copy_(torch::randn(p.sizes()) / std::sqrt(static_cast<double>(p.size(-1))));
        const auto pairs = torch::arange(0, dimHead, 2, torch::kFloat) / static_cast<double>(dimHead);
        // The rotary frequency of pair i is 10000^(−2i/dimHead). With 64 per head, pair 0 gets 1
        // and pair 31 gets 10000^(−62/64).
        attention->rotary_embed->freqs.copy_(torch::pow(10000.0, -pairs));
    }
    // Tensors made from here on carry no autograd history.
    c10::InferenceMode inference;
    const torch::Tensor input = torch::randn({frames, bands, dim});
    torch::Tensor out;
    Clock overTime, overBands, ff;
    // One layer pair with residual additions. The attention time goes into the clock passed in,
    // and the feed-forward time always goes into ff. The residual additions themselves are not
    // timed.
    const auto layer = [&](const torch::Tensor& x, Clock& clock) {
        torch::Tensor y = clock.add([&] { return attention(x); }) + x;
        return ff.add([&] { return feedForward(y); }) + y;
    };
    // Round 0 is a warm-up. The clocks reset at round 1, so exactly `reps` rounds are timed.
    for (int r = 0; r <= reps; ++r) {
        if (r == 1)
            overTime = overBands = ff = Clock {};
        // Attention over time treats each band as a sequence of frames, so the grid is transposed
        // to bands first. The transpose and the copy are not timed.
        torch::Tensor x = layer(input.transpose(0, 1).contiguous(), overTime); // [bands, frames, dim]
        out = layer(x.transpose(0, 1).contiguous(), overBands); // [frames, bands, dim]
    }
    const double tokens = static_cast<double>(frames * bands), inner = static_cast<double>(heads * dimHead);
    // Per token this counts the query-key-value projection (dim→3·inner) and the output projection
    // (inner→dim) at 2 flops per multiply-add. With the defaults this is 2 × 48060 × (589824 +
    // 196608) ≈ 75.6 GFLOP.
    const double linear = 2 * tokens * (dim * 3 * inner + inner * dim);
    // The scores and the weighted sum cost 2·n·inner each per token, where n is the sequence
    // length. With the defaults, time attention adds 4 × 48060 × 801 × 512 ≈ 78.8 GFLOP.
    const double timeFlops = linear + 4 * tokens * frames * inner,
                 bandFlops = linear + 4 * tokens * bands * inner;
    // This is a feed-forward with a hidden width of 4·dim: two matrices of dim × 4·dim at 2 flops
    // per multiply-add. It is doubled in the table because each layer pair runs it once.
    const double ffFlops = 2 * 2 * tokens * dim * dim * 4;
    std::printf("%lld frames x %lld bands, dim %lld, %lld heads of %lld, %d threads, %d reps\n",
        static_cast<long long>(frames), static_cast<long long>(bands), static_cast<long long>(dim),
        static_cast<long long>(heads), static_cast<long long>(dimHead), threads, reps);
    std::printf("| part | GFLOP | wall s | CPU s | GFLOP per CPU s |\n|---|---|---|---|---|\n");
    // The last column divides the flops of all reps by the summed CPU seconds, which gives the
    // rate per CPU second rather than per wall second.
    for (const auto& [name, clock, flops] : {std::tuple {"attention over time", &overTime, timeFlops},
             std::tuple {"attention over bands", &overBands, bandFlops},
             std::tuple {"feed-forward (both)", &ff, 2 * ffFlops}})
        std::printf("| %s | %.1f | %.3f | %.3f | %.0f |\n", name, flops / 1e9, clock->wall / reps,
            clock->cpu / reps, flops * reps / clock->cpu / 1e9);
    // The totals add the three clocks. ff holds both feed-forward runs of each round.
    const double wall = overTime.wall + overBands.wall + ff.wall, cpu = overTime.cpu + overBands.cpu + ff.cpu;
    std::printf("| all | %.1f | %.3f | %.3f | %.0f |\n", (timeFlops + bandFlops + 2 * ffFlops) / 1e9,
        wall / reps, cpu / reps, (timeFlops + bandFlops + 2 * ffFlops) * reps / cpu / 1e9);
    if (profileOperators) {
        // Once more, under the profiler: the time of every operator, outermost only.
        LayerProfile profile;
        profile.start();
        // The profiled pass also adds to the three clocks, but only after the table has printed.
        layer(layer(input.transpose(0, 1).contiguous(), overTime).transpose(0, 1).contiguous(), overBands);
        profile.stop();
        std::vector<std::pair<double, std::string>> rows;
        for (int t = 0; t < LayerProfile::kTypes; ++t) {
            const auto type = static_cast<LayerProfile::Type>(t);
            // Elementwise time is left out of the named rows. Operators outside the named types
            // follow, each with its call count.
            if (profile.row(type).calls && type != LayerProfile::Elementwise)
                rows.emplace_back(profile.row(type).seconds, LayerProfile::name(type));
        }
        for (const auto& [name, row] : profile.otherOperators())
            rows.emplace_back(row.seconds, name + " (" + std::to_string(row.calls) + " calls)");
        // A reverse sort on (seconds, name) puts the slowest row first.
        std::sort(rows.rbegin(), rows.rend());
        for (const auto& [seconds, name] : rows)
            std::printf("  %-40s %.3f s\n", name.c_str(), seconds);
    }
    // This saves the output of the last timed round. Thanks to the fixed seed, a later run can
    // load it with --check.
    if (!save.empty())
        torch::save(out, save);
    if (!check.empty()) {
        torch::Tensor earlier;
        torch::load(earlier, check);
        // The earlier output's energy over the energy of the difference, in dB. The 1e-30 floor
        // makes identical outputs print a large finite number, since the logarithm of a zero
        // divisor would be infinite.
        const double signal = earlier.pow(2).sum().item<double>();
        const double difference = (earlier - out).pow(2).sum().item<double>();
        std::printf(
            "against %s: %.1f dB\n", check.c_str(), 10 * std::log10(signal / std::max(difference, 1e-30)));
    }
    return 0;
}
