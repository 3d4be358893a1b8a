// SPDX-License-Identifier: GPL-3.0-or-later
// Separates a raw float32 interleaved stereo file with the given model files and writes the
// sources planar (sources x channels x frames, float32). Prints load and apply times.
//   neural_apply_bench THREADS INPUT.f32 OUTPUT.f32 MODEL.th [MODEL.th …]
// VELA_BENCH_PRECISION=bfloat16 runs the matrix work in bfloat16.
#include "PlanarFileApply.h"
#include "SeparatorLikeProcess.h"
#include "neural/common/MatrixPrecision.h"
#include "neural/demucs/ModelBag.h"
#include "neural/demucs/StreamingApply.h"
#include "neural/io/CheckpointError.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

using namespace vela::neural;

int main(int argc, char** argv)
{
    runLikeTheSeparator(argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s THREADS INPUT.f32 OUTPUT.f32 MODEL.th [MODEL.th …]\n", argv[0]);
        return 2;
    }
    setComputeThreads(std::atoi(argv[1]));
    const auto t0 = std::chrono::steady_clock::now();
    std::shared_ptr<const ModelBag> bag;
    try {
        bag = ModelBag::load(std::vector<std::string>(argv + 4, argv + argc));
    } catch (const CheckpointError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const auto t1 = std::chrono::steady_clock::now();

    const char* precision = std::getenv("VELA_BENCH_PRECISION");
    const MatrixPrecisionScope scope(
        precision && parsePrecision(precision) ? *parsePrecision(precision) : MatrixPrecision::Float32);
    applyFileToPlanar(*bag, argv[2], argv[3], bag->sources().size() * bag->audioChannels());
    const auto t2 = std::chrono::steady_clock::now();
    std::printf("load %.3f s\napply %.3f s\n", std::chrono::duration<double>(t1 - t0).count(),
        std::chrono::duration<double>(t2 - t1).count());
    return 0;
}
