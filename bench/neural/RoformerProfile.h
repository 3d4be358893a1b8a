// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where one chunk's forward of a RoFormer spends its time, per layer type, and what rate the
// matrix products reach: each part is run on its own, in the order the forward runs it, on
// the shapes the forward gives it, and timed; the floating-point work is counted from the
// shapes (multiply-adds of the linear layers and of the attention products, 2 flops each).
#include "neural/common/Stft.h"
#include "neural/roformer/Attention.h"
#include "neural/roformer/BSRoformer.h"
#include "neural/roformer/FeedForward.h"
#include "neural/roformer/MaskEstimator.h"
#include "neural/roformer/MelBandRoformer.h"
#include "neural/roformer/RoformerModel.h"

#include <ATen/Parallel.h>
#include <c10/core/InferenceMode.h>
#include <torch/torch.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace vela::neural {

// The time and counted flops of one kind of part, summed over every call one chunk makes to it.
struct PartTime
{
    double seconds = 0;
    double flops = 0;
};

// Runs `run`, adds its wall time and the given flop count to `part`, and returns its result so the
// caller can pass it to the next part.
template<typename F> torch::Tensor timed(PartTime& part, double flops, F&& run)
{
    const auto t0 = std::chrono::steady_clock::now();
    torch::Tensor out = run();
    part.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    part.flops += flops;
    return out;
}

// The nominal clock of this CPU from /proc/cpuinfo, in GHz (0 when not found).
inline double cpuGhz()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    // Only the first line starting with "cpu MHz" counts. The text after its colon, for example "
    // 2400.000", becomes 2.4.
    while (std::getline(in, line))
        if (line.rfind("cpu MHz", 0) == 0)
            return std::stod(line.substr(line.find(':') + 1)) / 1000.0;
    return 0;
}

inline void profileChunk(const RoformerModel& model)
{
    c10::InferenceMode inference;
    const RoformerOptions& o = model.options();
    RoformerBase& net = *model.network();
    const int64_t channels = o.audioChannels();
    // Random audio one chunk long, scaled by 0.1. Only its shape matters for the timings.
    const torch::Tensor audio = torch::randn({1, channels, o.chunkSize}) * 0.1;
    std::map<std::string, PartTime> parts;
    // Twice, the first as a warm-up.
    for (int round = 0; round < 2; ++round) {
        // Clearing the map after the warm-up keeps only the second round's times and flops.
        if (round == 1)
            parts.clear();
        const Stft stft({o.stft_n_fft, o.stft_hop_length, o.stft_win_length, o.stft_normalized});
        const torch::Tensor spec = timed(parts["stft + istft"], 0, [&] { return stft.forward(audio); });
        const int64_t frames = spec.size(-1);
        const int64_t rows = spec.size(-2) * channels;
        auto* bs = dynamic_cast<BSRoformer*>(&net);
        auto* mel = dynamic_cast<MelBandRoformer*>(&net);
        // The band split is taken from whichever of the two network types the cast finds.
        BandSplit bandSplit = bs ? bs->band_split : mel->band_split;
        int64_t picked = rows;
        // For mel bands the input width is summed from the band split's 2-D weights, half of each
        // one's input size. The features below are twice `picked` wide.
        if (mel) {
            picked = 0;
            for (const auto& p : bandSplit->parameters())
                if (p.dim() == 2)
                    picked += p.size(1) / 2;
        }
        const torch::Tensor features = torch::randn({1, frames, picked * 2});
        int64_t bands = 0;
        double splitFlops = 0;
        // Each 2-D parameter counts as one band's weight. Counting them gives the band number, and
        // out × in × frames multiply-adds gives its cost.
        for (const auto& p : bandSplit->parameters())
            if (p.dim() == 2) {
                ++bands;
                splitFlops += 2.0 * p.size(0) * p.size(1) * frames;
            }
        // The band split's output is the token grid that every transformer part below reshapes and
        // runs on.
        torch::Tensor x = timed(parts["band split"], splitFlops, [&] { return bandSplit(features); });
        const int64_t dim = o.dim, inner = o.heads * o.dim_head;
        const auto attentionFlops = [&](int64_t sequences, int64_t n) {
            // Per token this counts the query-key-value, output and dim→heads projections. Per
            // sequence it adds n² scores and n² weighted sums per head, each of dim_head
            // multiply-adds.
            return 2.0 * sequences * n * (dim * 3 * inner + inner * dim + dim * o.heads)
                + 4.0 * sequences * o.heads * n * n * o.dim_head;
        };
        const auto ffFlops = [&](int64_t positions) { return 2.0 * positions * dim * dim * 4 * 2; };
        for (const auto& blockModule : *net.layers) {
            auto& block = *blockModule->as<torch::nn::ModuleListImpl>();
            // A three-module block has its two axis transformers at positions 1 and 2, any other
            // block at 0 and 1. The first of the two runs over time, the second over bands.
            const size_t first = block.size() == 3 ? 1 : 0;
            for (size_t axis = first; axis < block.size(); ++axis) {
                const bool overTime = axis == first;
                const int64_t sequences = overTime ? bands : frames;
                const int64_t n = overTime ? frames : bands;
                // Only the shapes matter here. The reshape gives the sequence count and length the
                // forward uses, without reordering the data, so no transpose time is counted.
                torch::Tensor seq = x.reshape({sequences, n, dim});
                for (const auto& pairModule : *block[axis]->as<TransformerImpl>()->layers) {
                    auto& pair = *pairModule->as<torch::nn::ModuleListImpl>();
                    // The residual addition sits outside the timed lambda, so only the attention
                    // itself is timed.
                    seq = timed(parts[overTime ? "time attention" : "band attention"],
                              attentionFlops(sequences, n),
                              [&] { return pair[0]->as<AttentionImpl>()->forward(seq); })
                        + seq;
                    seq = timed(parts["feed-forward"], ffFlops(sequences * n), [&] {
                        return pair[1]->as<FeedForwardImpl>()->forward(seq);
                    }) + seq;
                }
                // The grid goes back to [1, frames, bands, dim] for the next axis or for the mask
                // estimators.
                x = seq.reshape({1, frames, bands, dim});
            }
        }
        // Each estimator's flops come from its 2-D weights, counted once per frame.
        for (const auto& estimator : *(bs ? bs->mask_estimators : mel->mask_estimators)) {
            double flops = 0;
            for (const auto& p : estimator->parameters())
                if (p.dim() == 2)
                    flops += 2.0 * p.size(0) * p.size(1) * frames;
            timed(parts["mask estimators"], flops,
                [&] { return estimator->as<MaskEstimatorImpl>()->forward(x); });
        }
        timed(parts["stft + istft"], 0, [&] {
            // The spectrum is expanded to num_stems copies and made contiguous, so the inverse
            // transforms one spectrum per stem. The copy is part of the timed time.
            return stft.inverse(spec.expand({o.num_stems, channels, -1, -1}).contiguous());
        });
    }
    const auto f0 = std::chrono::steady_clock::now();
    // The whole forward is timed once, after both rounds, so it can be compared with the parts'
    // sum. Work that falls outside every part shows up as the gap between the two.
    model.forward(torch::randn({1, channels, o.chunkSize}) * 0.1);
    const double forward = std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();

    double sum = 0, flops = 0;
    for (const auto& [name, part] : parts) {
        sum += part.seconds;
        flops += part.flops;
    }
    // The peak counts each compute-library thread as one core. For example, 2.4 GHz × 64 × 2
    // threads gives 307.2 GFLOP/s.
    const int threads = at::get_num_threads();
    // AVX-512: two 16-lane fused multiply-add units per core, 64 float flops per cycle.
    const double peak = cpuGhz() * 64.0 * threads;
    std::printf("one chunk (%lld frames): forward %.3f s; parts below sum to %.3f s\n",
        static_cast<long long>(o.chunkSize), forward, sum);
    std::printf("%-16s %8s %6s %9s %8s\n", "part", "s", "share", "GFLOP/s", "of peak");
    for (const auto& [name, part] : parts) {
        // A part with no measured time gets rate 0. "stft + istft" carries no counted flops, so
        // its rate always prints 0.
        const double rate = part.seconds > 0 ? part.flops / part.seconds / 1e9 : 0;
        std::printf("%-16s %8.3f %5.1f%% %9.1f %7.1f%%\n", name.c_str(), part.seconds,
            100 * part.seconds / sum, rate, peak > 0 ? 100 * rate / peak : 0);
    }
    // The overall rate divides all counted flops by the parts' summed time, and that time includes
    // the stft time, which has no flops.
    std::printf(
        "all matrix work: %.1f GFLOP in %.3f s = %.1f GFLOP/s, %.1f%% of %.0f GFLOP/s peak (%d threads)\n",
        flops / 1e9, sum, flops / sum / 1e9, peak > 0 ? 100 * flops / sum / 1e9 / peak : 0, peak, threads);
}

} // namespace vela::neural
