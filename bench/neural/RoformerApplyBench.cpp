// SPDX-License-Identifier: GPL-3.0-or-later
// Separates a raw float32 interleaved stereo file with a RoFormer checkpoint and config and
// writes the model's own stems planar (stems x channels x frames, float32). Prints load and
// apply times; with --profile, also where one chunk's forward spends its time, per layer type,
// and the rate its matrix products reach.
//   roformer_apply_bench [--profile] THREADS TYPE MODEL.ckpt CONFIG.yaml INPUT.f32 OUTPUT.f32
#include "RoformerProfile.h"
#include "SeparatorLikeProcess.h"

#include "PlanarFileApply.h"
#include "neural/common/SegmentSplit.h"
#include "neural/demucs/StreamingApply.h"
#include "neural/io/CheckpointError.h"
#include "neural/roformer/RoformerModel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace vela::neural;

int main(int argc, char** argv)
{
    runLikeTheSeparator(argv);
    const bool profile = argc > 1 && std::strcmp(argv[1], "--profile") == 0;
    if (profile) {
        ++argv;
        --argc;
    }
    if (argc != 7) {
        std::fprintf(stderr,
            "usage: %s [--profile] THREADS TYPE MODEL.ckpt CONFIG.yaml INPUT.f32 OUTPUT.f32\n", argv[0]);
        return 2;
    }
    setComputeThreads(std::atoi(argv[1]));
    const auto family = std::strcmp(argv[2], "bs_roformer") == 0 ? RoformerOptions::Family::BandSplit
                                                                 : RoformerOptions::Family::MelBand;
    const auto t0 = std::chrono::steady_clock::now();
    std::shared_ptr<RoformerModel> model;
    try {
        model = RoformerModel::load(argv[3], argv[4], family);
    } catch (const CheckpointError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const auto t1 = std::chrono::steady_clock::now();
    if (profile) {
        profileChunk(*model);
        return 0;
    }

    // Only the model's own stems: the complement is a subtraction, not model work.
    applyFileToPlanar(*model, argv[5], argv[6], model->options().stems.size() * model->audioChannels());
    const auto t2 = std::chrono::steady_clock::now();
    std::printf("load %.3f s\napply %.3f s\n", std::chrono::duration<double>(t1 - t0).count(),
        std::chrono::duration<double>(t2 - t1).count());
    if (const std::string split = SegmentSplit::last(); !split.empty())
        std::printf("split: %s\n", split.c_str());
    return 0;
}
