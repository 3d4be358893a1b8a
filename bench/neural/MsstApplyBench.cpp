// SPDX-License-Identifier: GPL-3.0-or-later
// Separates a raw float32 interleaved stereo file with a config-driven model (mdx23c, scnet)
// and writes the sources planar (sources x channels x frames, float32). Prints load and apply
// times. With a trace path, also records every operator and writes a Chrome trace there.
//   msst_apply_bench THREADS FAMILY MODEL.ckpt CONFIG.yaml INPUT.f32 OUTPUT.f32 [TRACE.json]
#include "neural/ModelLoader.h"
#include "neural/demucs/StreamingApply.h"
#include "neural/io/CheckpointError.h"

#include <torch/csrc/autograd/profiler_legacy.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

using namespace vela::neural;

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr,
            "usage: %s THREADS FAMILY MODEL.ckpt CONFIG.yaml INPUT.f32 OUTPUT.f32 [TRACE.json]\n", argv[0]);
        return 2;
    }
    setComputeThreads(std::atoi(argv[1]));
    const auto t0 = std::chrono::steady_clock::now();
    std::shared_ptr<const SeparationModel> model;
    try {
        model = loadModel({{argv[3]}, {}, argv[4], argv[2]});
    } catch (const CheckpointError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const auto t1 = std::chrono::steady_clock::now();

    std::ifstream in(argv[5], std::ios::binary);
    const int channels = model->audioChannels();
    in.seekg(0, std::ios::end);
    const int64_t frames = static_cast<int64_t>(in.tellg()) / (4 * channels);
    in.seekg(0);
    const size_t planes = model->sources().size() * channels;
    std::ofstream out(argv[6], std::ios::binary);
    std::unique_ptr<torch::autograd::profiler::RecordProfile> trace;
    if (argc > 7)
        trace = std::make_unique<torch::autograd::profiler::RecordProfile>(argv[7]);
    // Each delivered block goes straight to its place in the planar file: nothing song-long in memory.
    int64_t written = 0;
    auto apply = model->makeApply(
        frames,
        [&](const float* const* data, int64_t n) {
            for (size_t p = 0; p < planes; ++p) {
                out.seekp(static_cast<std::streamoff>((p * frames + written) * 4));
                out.write(reinterpret_cast<const char*>(data[p]), static_cast<std::streamsize>(n * 4));
            }
            written += n;
        },
        nullptr);
    std::vector<float> block(44100 * channels);
    for (int64_t at = 0; at < frames;) {
        const int64_t n = std::min<int64_t>(44100, frames - at);
        in.read(reinterpret_cast<char*>(block.data()), n * channels * 4);
        apply->push(block.data(), n);
        at += n;
    }
    apply->finish();
    const auto t2 = std::chrono::steady_clock::now();
    trace.reset();
    std::printf("load %.3f s\napply %.3f s\n", std::chrono::duration<double>(t1 - t0).count(),
        std::chrono::duration<double>(t2 - t1).count());
    return 0;
}
