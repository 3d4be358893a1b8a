// SPDX-License-Identifier: GPL-3.0-or-later
// Loading 13 stereo 16-bit 44.1 kHz stems of 5 minutes each into the audio engine (decoded whole
// into float planes, several at once), against a plain sequential libsndfile read of the same
// files into one float buffer each. Both run in turn in every iteration, files in the page cache.
//
// Counters: ratio = load / sequential read (goal <= 0.7 on 2 cores), load_s, sequential_s.
#include "BenchStems.h"
#include "audio/AudioEngine.h"
#include "model/StemCategory.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {
constexpr int kStems = 13;
constexpr int kSeconds = 300;

double sequentialRead(const QStringList& paths)
{
    QElapsedTimer clock;
    clock.start();
    for (const QString& path : paths) {
        SF_INFO info {};
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        auto samples = std::make_unique_for_overwrite<float[]>(std::size_t(info.frames * info.channels));
        sf_readf_float(file, samples.get(), info.frames);
        benchmark::DoNotOptimize(samples.get());
        sf_close(file);
    }
    return clock.nsecsElapsed() / 1e9;
}

double engineLoad(AudioEngine& engine, const StemTrackList& tracks)
{
    QElapsedTimer clock;
    clock.start();
    const auto error = QCoro::waitFor(engine.loadTracks(tracks));
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (error)
        qFatal("load failed: %s", error->what());
    engine.unloadAll();
    return seconds;
}

void BM_Load13Stems5Minutes(benchmark::State& state)
{
    const QStringList paths = BenchStems::ensure(kStems, kSeconds);
    StemTrackList tracks;
    for (const QString& path : paths)
        tracks.append(StemTrackPtr::create(StemCategory::other(), QUrl::fromLocalFile(path), path));
    AudioEngine engine(AudioOutputKind::null);
    sequentialRead(paths); // into the page cache

    double load = 0.0;
    double sequential = 0.0;
    for (auto _ : state) {
        load += engineLoad(engine, tracks);
        sequential += sequentialRead(paths);
    }
    state.counters["load_s"] = load / double(state.iterations());
    state.counters["sequential_s"] = sequential / double(state.iterations());
    state.counters["ratio"] = load / sequential;
}
} // namespace

BENCHMARK(BM_Load13Stems5Minutes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Single runs for whole-process comparisons: --load (the engine) and --sequential.
    if (argc == 2 && qstrcmp(argv[1], "--load") == 0) {
        const QStringList paths = BenchStems::ensure(kStems, kSeconds);
        StemTrackList tracks;
        for (const QString& path : paths)
            tracks.append(StemTrackPtr::create(StemCategory::other(), QUrl::fromLocalFile(path), path));
        AudioEngine engine(AudioOutputKind::null);
        std::printf("%.3f s\n", engineLoad(engine, tracks));
        return 0;
    }
    if (argc == 2 && qstrcmp(argv[1], "--sequential") == 0) {
        std::printf("%.3f s\n", sequentialRead(BenchStems::ensure(kStems, kSeconds)));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
