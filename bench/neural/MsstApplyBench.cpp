// SPDX-License-Identifier: GPL-3.0-or-later
// Separates a raw float32 interleaved stereo file with a config-driven model (mdx23c, scnet)
// and writes the sources planar (sources x channels x frames, float32). Prints load and apply
// times. With a trace path, also records every operator and writes a Chrome trace there.
//   msst_apply_bench THREADS FAMILY MODEL.ckpt CONFIG.yaml INPUT.f32 OUTPUT.f32 [TRACE.json]
#include "PlanarFileApply.h"
#include "ProcessUsage.h"
#include "SeparatorLikeProcess.h"
#include "neural/ModelLoader.h"
#include "neural/common/SegmentSplit.h"
#include "neural/demucs/StreamingApply.h"
#include "neural/io/CheckpointError.h"

#include <torch/csrc/autograd/profiler_legacy.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace vela::neural;

int main(int argc, char** argv)
{
    runLikeTheSeparator(argv);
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
    const long loadPeakKib = bench::peakRssKib();

    std::unique_ptr<torch::autograd::profiler::RecordProfile> trace;
    if (argc > 7)
        trace = std::make_unique<torch::autograd::profiler::RecordProfile>(argv[7]);
    applyFileToPlanar(*model, argv[5], argv[6], model->sources().size() * model->audioChannels());
    const auto t2 = std::chrono::steady_clock::now();
    trace.reset();
    std::printf("load %.3f s, peak %ld MiB\napply %.3f s, peak %ld MiB\n",
        std::chrono::duration<double>(t1 - t0).count(), loadPeakKib / 1024,
        std::chrono::duration<double>(t2 - t1).count(), bench::peakRssKib() / 1024);
    if (const std::string split = SegmentSplit::last(); !split.empty())
        std::printf("split: %s\n", split.c_str());
    return 0;
}
