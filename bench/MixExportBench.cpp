// SPDX-License-Identifier: GPL-3.0-or-later
// The mix export: 6 stereo 16-bit 44.1 kHz stems of 5 minutes each, mixed with six gains into a
// 24-bit WAV file.
//
//   MixExportBench                       in-process timing (Google Benchmark), counter x_realtime
//   MixExportBench --stems               makes the stems; prints their paths and the gains
//   MixExportBench --render OUT.wav      one export of those stems, as a whole process, for a
//                                        side-by-side run against `sox -m -v G STEM ... -b 24`
//   MixExportBench --compare A.wav B.wav prints the largest difference in 24-bit steps
//
// Goals: time <= 0.5 x sox's, output within 1 step of sox's, peak memory well under the
// decoded size of the stems (6 x 106 MB).
#include "BenchStems.h"
#include "audio/AudioEngineError.h"
#include "audio/MixRenderer.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kStems = 6;
constexpr int kSeconds = 300;
constexpr float kGains[kStems] = {1.0f, 0.8f, 0.6f, 0.5f, 0.7f, 0.9f};

QList<MixItem> items()
{
    QList<MixItem> list;
    const QStringList paths = BenchStems::ensure(kStems, kSeconds);
    for (int s = 0; s < kStems; ++s)
        list.append({QUrl::fromLocalFile(paths[s]), kGains[s]});
    return list;
}

int renderOnce(const char* output)
{
    try {
        MixRenderer::render(items(), QUrl::fromLocalFile(QString::fromLocal8Bit(output)), double(kSeconds));
    } catch (const AudioEngineError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

int compare(const char* a, const char* b)
{
    SF_INFO infoA {}, infoB {};
    SNDFILE* fileA = sf_open(a, SFM_READ, &infoA);
    SNDFILE* fileB = sf_open(b, SFM_READ, &infoB);
    if (!fileA || !fileB || infoA.channels != infoB.channels || infoA.frames != infoB.frames) {
        std::fprintf(stderr, "not comparable\n");
        return 1;
    }
    std::vector<int> blockA(65536 * infoA.channels), blockB(blockA.size());
    // Where a sum goes past full scale the tools clip in their own ways; those samples are
    // counted apart.
    long long largest = 0, differing = 0, clipped = 0;
    const auto atFullScale = [](int sample) { return (sample >> 8) >= 8388607 || (sample >> 8) <= -8388608; };
    for (sf_count_t n; (n = sf_readf_int(fileA, blockA.data(), 65536)) > 0;) {
        sf_readf_int(fileB, blockB.data(), n);
        for (sf_count_t i = 0; i < n * infoA.channels; ++i) {
            if (atFullScale(blockA[i]) || atFullScale(blockB[i])) {
                ++clipped;
                continue;
            }
            const long long d = std::llabs((long long)(blockA[i] >> 8) - (blockB[i] >> 8));
            largest = std::max(largest, d);
            differing += d != 0;
        }
    }
    std::printf(
        "frames %lld, largest difference %lld steps of 24 bits, %lld samples differ; %lld samples at full "
        "scale in either, not compared\n",
        (long long)infoA.frames, largest, differing, clipped);
    sf_close(fileA);
    sf_close(fileB);
    return largest <= 1 ? 0 : 2;
}

void BM_Export6Stems5Minutes(benchmark::State& state)
{
    const QList<MixItem> list = items();
    QTemporaryDir dir;
    const QUrl out = QUrl::fromLocalFile(dir.filePath(QStringLiteral("mix.wav")));
    for (auto _ : state)
        MixRenderer::render(list, out, double(kSeconds));
    state.counters["x_realtime"]
        = benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(BM_Export6Stems5Minutes)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--stems") == 0) {
        const QStringList paths = BenchStems::ensure(kStems, kSeconds);
        for (int s = 0; s < kStems; ++s)
            std::printf("%s %g\n", qPrintable(paths[s]), double(kGains[s]));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--render") == 0)
        return renderOnce(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--compare") == 0)
        return compare(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
