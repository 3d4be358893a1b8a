// SPDX-License-Identifier: GPL-3.0-or-later
// The stem file export: a master and four stems, stereo 16-bit 44.1 kHz, 3 minutes each (a
// song's length), encoded to five AAC 256 kbit/s tracks of one MPEG-4 file.
//
//   StemFileBench                      in-process timing (Google Benchmark), counter x_realtime
//   StemFileBench --stems              makes the five inputs; prints their paths, master first
//   StemFileBench --write OUT.stem.m4a one export of them, as a whole process, for a side-by-side
//                                      run against one `ffmpeg` command encoding the same five
//                                      inputs to AAC 256 kbit/s (bench/stemfile_vs_ffmpeg.sh)
//
// Goal: time <= 0.6 x that ffmpeg command's (the five tracks are encoded in parallel).
//
// Measured 2026-12-13 on the shared 2-core machine (load about 20 from other builds), three runs
// of each in turn, medians: this export 48.1 s wall, 16.2 s CPU, 46 MB peak; ffmpeg 27.0 s wall,
// 16.9 s CPU, 66 MB peak. CPU time 0.96 x ffmpeg's; wall time 2.07 x (the goal is not shown:
// with every core busy the encoder threads get no more processor time than one thread would,
// so the parallel encode can only pay off on a machine with idle cores; to be measured again
// there).
#include "BenchStems.h"
#include "audio/AudioEngineError.h"
#include "audio/StemFileLayout.h"
#include "audio/StemFileWriter.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

namespace {
constexpr int kInputs = 5;
constexpr int kSeconds = 180;

struct Inputs
{
    QUrl master;
    QList<StemFileSlot> slots;
};

Inputs inputs()
{
    const QStringList paths = BenchStems::ensure(kInputs, kSeconds);
    Inputs result {QUrl::fromLocalFile(paths[0]), {}};
    for (int s = 0; s < StemFileLayout::kSlotCount; ++s) {
        const QString id = StemFileLayout::slotIDs()[s];
        result.slots.append({id, id, StemFileLayout::colorText(id), {QUrl::fromLocalFile(paths[s + 1])}});
    }
    return result;
}

int writeOnce(const char* output)
{
    try {
        const Inputs in = inputs();
        StemFileWriter::write(
            in.master, in.slots, QUrl::fromLocalFile(QString::fromLocal8Bit(output)), StemFileCodec::aac, {});
    } catch (const AudioEngineError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

void BM_StemFileAac(benchmark::State& state)
{
    const Inputs in = inputs();
    QTemporaryDir dir;
    const QUrl out = QUrl::fromLocalFile(dir.filePath(QStringLiteral("bench.stem.m4a")));
    for (auto _ : state)
        StemFileWriter::write(in.master, in.slots, out, StemFileCodec::aac, {});
    state.counters["x_realtime"]
        = benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StemFileAac)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--stems") == 0) {
        for (const QString& path : BenchStems::ensure(kInputs, kSeconds))
            std::printf("%s\n", path.toLocal8Bit().constData());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
        return writeOnce(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
