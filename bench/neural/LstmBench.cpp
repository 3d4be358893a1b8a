// SPDX-License-Identifier: GPL-3.0-or-later
// The bidirectional LSTMs of SCNet's dual-path layers and of the Demucs v3 BLSTM, at a full-size
// model's shapes with random weights: the library's LSTM against our fused recurrence, in wall
// and process CPU seconds and GFLOP per CPU second, with the largest difference between them.
//   lstm_bench [--threads N] [--precision float32|bfloat16] [SEQUENCES STEPS WIDTH]…
#include "ProcessUsage.h"
#include "SeparatorLikeProcess.h"

#include "neural/common/ComputeThreads.h"
#include "neural/common/LstmForward.h"
#include "neural/common/MatrixPrecision.h"

#include <c10/core/InferenceMode.h>
#include <torch/torch.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vela::neural;

namespace {

struct Timed
{
    torch::Tensor out;
    double wall = 0, cpu = 0;
};

template<typename F> Timed timed(F&& run)
{
    run(); // warm-up: first-touch of the buffers, the pools' threads
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = bench::processCpuSeconds();
    Timed t;
    t.out = run();
    t.cpu = bench::processCpuSeconds() - c0;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    runLikeTheSeparator(argv);
    int threads = 2;
    MatrixPrecision precision = MatrixPrecision::Float32;
    std::vector<int64_t> shapes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (a == "--precision" && i + 1 < argc)
            precision = parsePrecision(argv[++i]).value_or(MatrixPrecision::Float32);
        else
            shapes.push_back(std::atoll(argv[i]));
    }
    // SCNet XL IHF's deepest level over one 11 s chunk: along frequency (one sequence per frame),
    // then along time (one per band), at 256 channels and, after the FFT step, 512.
    if (shapes.size() < 3)
        shapes = {475, 150, 256, 150, 475, 256, 238, 150, 512, 150, 238, 512};
    setComputeThreads(threads);
    const MatrixPrecisionScope scope(precision);
    c10::InferenceMode inference;
    std::printf(
        "%d threads, %s\n| sequences x steps x width | GFLOP | library wall / CPU s | ours wall / CPU s "
        "| library / ours GFLOP per CPU s | largest difference |\n|---|---|---|---|---|---|\n",
        threads, precisionName(precision));
    for (std::size_t i = 0; i + 2 < shapes.size(); i += 3) {
        const int64_t sequences = shapes[i], steps = shapes[i + 1], width = shapes[i + 2];
        torch::manual_seed(1);
        torch::nn::LSTM lstm(torch::nn::LSTMOptions(width, width).bidirectional(true).batch_first(true));
        const torch::Tensor x = torch::randn({sequences, steps, width});
        const Timed library = timed([&] { return std::get<0>(lstm->forward(x)); });
        const Timed ours = timed([&] { return lstmForward(*lstm, x); });
        const double flops = 2.0 * 2 * sequences * steps * 4 * width * (2 * width);
        std::printf("| %lld x %lld x %lld | %.1f | %.3f / %.3f | %.3f / %.3f | %.0f / %.0f | %.2g |\n",
            static_cast<long long>(sequences), static_cast<long long>(steps), static_cast<long long>(width),
            flops / 1e9, library.wall, library.cpu, ours.wall, ours.cpu, flops / library.cpu / 1e9,
            flops / ours.cpu / 1e9, (library.out - ours.out).abs().max().item<double>());
    }
    return 0;
}
