// SPDX-License-Identifier: GPL-3.0-or-later
// Where a model's time goes, by layer type, against the machine's measured arithmetic peak.
// Runs the model over a few seconds of noise once to warm up, then again under the profiler;
// then once more in the other number format, for the signal-to-difference ratio per source of
// bfloat16 against float32 and the speed-up.
// Both formats' timed runs are unprofiled and back to back, so that they see the same load.
//   neural_profile_bench [--threads N] [--seconds S] [--precision float32|bfloat16]
//                        [--compare-only | --profile-only | --split-trial] [--family F] [--config FILE]
//                        MODEL…
// --split-trial runs the song once in float32 and prints how many segments the apply ran at once
// after trying each split on its first segments (VELA_SEGMENTS_AT_ONCE=N fixes it instead).
#include "LayerProfile.h"
#include "PeakRate.h"
#include "ProcessUsage.h"
#include "SeparatorLikeProcess.h"

#include "neural/ModelLoader.h"
#include "neural/common/MatrixPrecision.h"
#include "neural/common/SegmentSplit.h"
#include "neural/demucs/StreamingApply.h"
#include "neural/io/CheckpointError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace vela::neural;

namespace {

// Holds one separation's timings, segment count and collected output.
struct Run
{
    double wall = 0, cpu = 0;
    // The last done count that the apply's progress callback reported.
    int64_t segments = 0;
    // One plane per source and channel, at index source x channels + channel, holding every sample
    // delivered for it.
    std::vector<std::vector<float>> planes; // sources x channels
};

Run separate(const SeparationModel& model, const std::vector<float>& mix, MatrixPrecision precision)
{
    // Every matrix product inside this call runs in the given format until the scope ends with the
    // function.
    const MatrixPrecisionScope scope(precision);
    const int channels = model.audioChannels();
    // mix holds frames x channels samples, so this is its length in frames.
    const auto frames = static_cast<int64_t>(mix.size()) / channels;
    Run r;
    // Both clocks start before makeApply, so building the apply is included in the times.
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = bench::processCpuSeconds();
    auto apply = model.makeApply(
        frames,
        [&](const float* const* out, int64_t n) {
            // This resize runs on every delivery but changes the size only the first time. out has
            // one pointer per plane, in the order the comparison later indexes.
            r.planes.resize(model.sources().size() * static_cast<size_t>(channels));
            for (size_t p = 0; p < r.planes.size(); ++p)
                r.planes[p].insert(r.planes[p].end(), out[p], out[p] + n);
        },
        [&](int64_t done, int64_t) {
            // Each report overwrites the count, so the last one remains.
            r.segments = done;
            return true;
        });
    apply->push(mix.data(), frames);
    apply->finish();
    r.cpu = bench::processCpuSeconds() - c0;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

void printProfile(const LayerProfile& profile, const PeakRate& peak, const Run& run, double audio,
    MatrixPrecision precision)
{
    std::printf("profiled run (%s): wall %.3f s (%.3f s per audio s), CPU %.3f s (%.3f s per audio s)\n",
        precisionName(precision), run.wall, run.wall / audio, run.cpu, run.cpu / audio);
    std::printf("peak GFLOP/s: float32 FMA loop %.0f, float32 GEMM %.0f, bfloat16 dot loop %.0f, "
                "bfloat16 GEMM %.0f\n",
        peak.fmaFloat32, peak.gemmFloat32, peak.dotBfloat16, peak.gemmBfloat16);
    // total sums the outermost operators' seconds, so each share is a share of the time spent in
    // operators, not of the wall time.
    double total = 0, matrixFlops = 0, matrixSeconds = 0;
    for (int t = 0; t < LayerProfile::kTypes; ++t)
        total += profile.row(static_cast<LayerProfile::Type>(t)).seconds;
    std::printf("\n| layer type | calls | GFLOP | s | GFLOP/s | %% of FMA peak | share |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (int t = 0; t < LayerProfile::kTypes; ++t) {
        const auto type = static_cast<LayerProfile::Type>(t);
        const LayerProfile::Row& row = profile.row(type);
        if (!row.calls)
            continue;
        // Matrix work sums the types up to Lstm, the ones isMatrix accepts.
        if (LayerProfile::isMatrix(type)) {
            matrixFlops += row.flops;
            matrixSeconds += row.seconds;
        }
        // Types with no counted FLOPs, such as norms, STFT, elementwise and softmax-only
        // attention, print "-" for their rate and their peak percentage.
        const double rate = row.flops > 0 ? row.flops / row.seconds / 1e9 : 0;
        std::printf("| %s | %lld | %.1f | %.3f | %s | %s | %.1f %% |\n", LayerProfile::name(type),
            static_cast<long long>(row.calls), row.flops / 1e9, row.seconds,
            rate > 0 ? std::to_string(static_cast<int>(rate)).c_str() : "-",
            rate > 0 && peak.fmaFloat32 > 0
                ? std::to_string(static_cast<int>(100 * rate / peak.fmaFloat32)).c_str()
                : "-",
            100 * row.seconds / total);
    }
    const double matrixRate = matrixSeconds > 0 ? matrixFlops / matrixSeconds / 1e9 : 0;
    std::printf("| matrix work | | %.1f | %.3f | %.0f | %.0f | %.1f %% |\n", matrixFlops / 1e9, matrixSeconds,
        matrixRate, peak.fmaFloat32 > 0 ? 100 * matrixRate / peak.fmaFloat32 : 0,
        100 * matrixSeconds / total);
    // The "all" row divides the matrix FLOPs by every operator's time, which gives one overall
    // rate for the model.
    std::printf("| all | | | %.3f | %.0f | | |\n", total, matrixFlops / total / 1e9);
    std::printf("\nGFLOP per audio second (matrix work): %.1f\n", matrixFlops / 1e9 / audio);
    std::vector<std::pair<double, std::string>> others;
    for (const auto& [name, row] : profile.otherOperators())
        others.emplace_back(row.seconds, name + " (" + std::to_string(row.calls) + " calls)");
    // Sorting through reverse iterators orders the list by descending seconds; the ten costliest
    // are then printed.
    std::sort(others.rbegin(), others.rend());
    std::printf("elementwise, other, the most costly:");
    for (size_t i = 0; i < std::min<size_t>(10, others.size()); ++i)
        std::printf("%s %s %.3f s", i ? "," : "", others[i].second.c_str(), others[i].first);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    runLikeTheSeparator(argv);
    int threads = 2;
    double seconds = 0;
    MatrixPrecision precision = MatrixPrecision::Float32;
    bool profileLayers = true, compare = true, splitTrial = false;
    ModelFiles files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--threads" && hasValue)
            threads = std::atoi(argv[++i]);
        else if (a == "--seconds" && hasValue)
            seconds = std::atof(argv[++i]);
        else if (a == "--precision" && hasValue && parsePrecision(argv[i + 1]))
            precision = *parsePrecision(argv[++i]);
        else if (a == "--compare-only")
            profileLayers = false;
        else if (a == "--profile-only")
            compare = false;
        else if (a == "--split-trial")
            splitTrial = true;
        else if (a == "--family" && hasValue)
            files.family = argv[++i];
        else if (a == "--config" && hasValue)
            files.config = argv[++i];
        else if (!a.empty() && a[0] != '-')
            files.checkpoints.push_back(a);
        else {
            std::fprintf(stderr,
                "usage: %s [--threads N] [--seconds S] [--precision P] [--compare-only|--profile-only] "
                "[--family F] "
                "[--config FILE] MODEL…\n",
                argv[0]);
            return 2;
        }
    }
    // The thread count is set before the model loads, so every run below uses it.
    setComputeThreads(threads);
    std::shared_ptr<const SeparationModel> model;
    try {
        model = loadModel(files);
    } catch (const CheckpointError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const int rate = model->sampleRate();
    // One segment by default: the model's own chunk.
    const auto frames = seconds > 0 ? static_cast<int64_t>(seconds * rate) : model->chunkFrames();
    std::vector<float> mix(static_cast<size_t>(frames * model->audioChannels()));
    // A fixed seed gives every run the same noise, so outputs in the two formats can be compared
    // sample by sample.
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    for (float& v : mix)
        v = noise(random);

    const double audio = static_cast<double>(frames) / rate;
    if (splitTrial) {
        // The split trial always runs in float32, whatever --precision says, and returns before
        // profiling or comparison.
        const Run run = separate(*model, mix, MatrixPrecision::Float32);
        std::printf("%s: %.2f s of audio in %lld segments, %d threads\n", files.checkpoints.front().c_str(),
            audio, static_cast<long long>(run.segments), threads);
        std::printf("wall %.3f s (%.3f s per audio s), CPU %.3f s (%.3f s per audio s)\nsplit: %s\n",
            run.wall, run.wall / audio, run.cpu, run.cpu / audio, SegmentSplit::last().c_str());
        return 0;
    }
    // This warm-up run is discarded, so first-run allocation and thread start-up stay out of the
    // profile.
    separate(*model, mix, precision);
    if (profileLayers) {
        LayerProfile profile;
        profile.start();
        const Run run = separate(*model, mix, precision);
        profile.stop();
        // The peak is measured after stop, so its own loops are not profiled.
        const PeakRate peak = PeakRate::measure(threads);
        printProfile(profile, peak, run, audio, precision);
    }
    if (!compare)
        return 0;
    const MatrixPrecision other
        = precision == MatrixPrecision::Float32 ? MatrixPrecision::Bfloat16 : MatrixPrecision::Float32;
    separate(*model, mix, other);
    const Run f32 = separate(*model, mix, MatrixPrecision::Float32);
    const Run b16 = separate(*model, mix, MatrixPrecision::Bfloat16);
    std::printf("\n%s: %.2f s of audio in %lld segments, %d threads\n", files.checkpoints.front().c_str(),
        audio, static_cast<long long>(f32.segments), threads);
    for (const auto& [name, r] : {std::pair {"float32", &f32}, std::pair {"bfloat16", &b16}})
        std::printf("%s: wall %.3f s (%.3f s per audio s), CPU %.3f s (%.3f s per audio s)\n", name, r->wall,
            r->wall / audio, r->cpu, r->cpu / audio);
    // The x factors are float32 time over bfloat16 time, so a value above 1 means bfloat16 was
    // faster. For example, 2.0 s against 1.0 s prints x2.00.
    std::printf("\nbfloat16 against float32: wall %.3f / %.3f s (x%.2f), CPU %.3f / %.3f s (x%.2f)\n",
        b16.wall, f32.wall, f32.wall / b16.wall, b16.cpu, f32.cpu, f32.cpu / b16.cpu);
    std::printf("signal-to-difference ratio per source (dB):");
    const int channels = model->audioChannels();
    for (size_t k = 0; k < model->sources().size(); ++k) {
        double signal = 0, difference = 0;
        // Signal and difference energies are summed over all of a source's channels before the
        // ratio is taken.
        for (int c = 0; c < channels; ++c) {
            const auto& a = f32.planes[k * channels + c];
            const auto& b = b16.planes[k * channels + c];
            for (size_t i = 0; i < a.size(); ++i) {
                signal += static_cast<double>(a[i]) * a[i];
                difference += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
            }
        }
        std::printf(
            " %s %.1f", model->sources()[k].c_str(), 10 * std::log10(signal / std::max(difference, 1e-30)));
    }
    std::printf("\n");
    return 0;
}
