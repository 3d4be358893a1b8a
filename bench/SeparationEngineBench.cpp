// SPDX-License-Identifier: GPL-3.0-or-later
// How much the separation engine adds to a child that floods its standard output: a fake
// interpreter prints 200,000 JSON lines ("progress" and "log" mixed). The engine's handling time
// (launch to the end of the run) is compared with the same child writing to /dev/null, and the
// longest pause of the main thread's event loop meanwhile is measured with a 1 ms timer.
//
// For scale, the same child is also timed writing into a pipe read by cat(1): the least any reader
// of a pipe can cost (pipe_s).
//
// Counters:
//   ratio       engine time against /dev/null (goal <= 3)
//   pipe_ratio  engine time against the cat reader
//   stall_ms    longest gap between ticks of the timer (goal <= 50); on a busy machine this
//               includes time in which the thread was not scheduled at all
//   busy_ms     the most CPU time the main thread itself used between two ticks: its own share
//   engine_s, devnull_s, pipe_s  the times compared
#include "separation/ProtocolReader.h"
#include "separation/SeparationEngine.h"
#include "separation/URLBag.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

constexpr int kLines = 200000;

QString fixtures()
{
    const QString fromEnvironment = qEnvironmentVariable("VELA_TEST_DATA");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../tests/fixtures"));
}

// CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

QString floodInterpreter()
{
    return QDir(fixtures()).filePath(QStringLiteral("interpreters/flood"));
}

// The same child and arguments, its output thrown away by the system.
double secondsToDevNull(const QStringList& arguments)
{
    QProcess child;
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    child.start(floodInterpreter(), arguments);
    child.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e9;
}

// The same child writing into a pipe that cat(1) empties into /dev/null.
double secondsToPipe(const QStringList& arguments)
{
    QProcess child;
    QProcess reader;
    child.setStandardOutputProcess(&reader);
    child.setStandardErrorFile(QProcess::nullDevice());
    reader.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    reader.start(QStringLiteral("cat"), {});
    child.start(floodInterpreter(), arguments);
    child.waitForFinished(-1);
    reader.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e9;
}

void BM_EngineReadsAFloodOfLines(benchmark::State& state)
{
    qputenv("VELA_FLOOD_LINES", QByteArray::number(kLines));
    QTemporaryDir dir;
    EngineEnvironment environment;
    environment.temporaryDirectory = dir.path();
    environment.venvDirectory = dir.filePath(QStringLiteral("venv"));
    environment.homeDirectory = dir.path();
    QFile(dir.filePath(QStringLiteral("Song.wav"))).open(QIODevice::WriteOnly);
    const SeparationRequest request = SeparationRequest::make(QUrl::fromLocalFile(dir.filePath("Song.wav")),
        QUrl::fromLocalFile(dir.path()), {QStringLiteral("vocals")});

    double engineSeconds = 0;
    double devNullSeconds = 0;
    double pipeSeconds = 0;
    qint64 longestStall = 0;
    double longestBusy = 0;
    for (auto _ : state) {
        SeparationEngine engine(environment);
        engine.setPythonOverridePath(floodInterpreter());

        // Handling time runs from the launch (the model banner) to the end of the run, so the
        // interpreter probes before it are not counted.
        QElapsedTimer handling;
        QObject::connect(&engine, &SeparationEngine::stageChanged, [&] {
            if (engine.stage().kind() == SeparationStage::Kind::loadingModel && !handling.isValid())
                handling.start();
        });
        QElapsedTimer sinceTick;
        qint64 stall = 0;
        QTimer ticker;
        ticker.setInterval(1);
        double busy = 0;
        double cpuAtTick = threadCpuMs();
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, sinceTick.restart());
            const double cpu = threadCpuMs();
            busy = std::max(busy, cpu - cpuAtTick);
            cpuAtTick = cpu;
        });
        sinceTick.start();
        ticker.start();
        QCoro::waitFor(engine.run(request));
        const double seconds = handling.nsecsElapsed() / 1e9;
        ticker.stop();
        if (engine.stage().kind() != SeparationStage::Kind::complete) {
            state.SkipWithError("the run did not complete");
            return;
        }
        state.SetIterationTime(seconds);
        engineSeconds += seconds;
        longestStall = std::max(longestStall, stall);
        longestBusy = std::max(longestBusy, busy);

        const QStringList arguments {dir.filePath(QStringLiteral("script.py")),
            dir.filePath(QStringLiteral("Song.wav")), QStringLiteral("--output"), dir.path()};
        devNullSeconds += secondsToDevNull(arguments);
        pipeSeconds += secondsToPipe(arguments);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["engine_s"] = engineSeconds / iterations;
    state.counters["devnull_s"] = devNullSeconds / iterations;
    state.counters["pipe_s"] = pipeSeconds / iterations;
    state.counters["ratio"] = engineSeconds / devNullSeconds;
    state.counters["pipe_ratio"] = engineSeconds / pipeSeconds;
    state.counters["stall_ms"] = static_cast<double>(longestStall);
    state.counters["busy_ms"] = longestBusy;
    state.counters["lines/s"] = benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
}

// The reader alone, without a child: the same lines handed over in 64 KiB reads.
void BM_ProtocolReaderHandlesLines(benchmark::State& state)
{
    QByteArray stream;
    for (int i = 0; i < kLines; ++i) {
        if (i % 2)
            stream += QByteArray(R"({"type": "progress", "progress": )")
                + QByteArray::number(double(i) / kLines, 'f', 6) + "}\n";
        else
            stream += QByteArray(R"({"type": "log", "message": "[demucs-api] segment )")
                + QByteArray::number(i) + "\"}\n";
    }
    QTemporaryDir dir;
    EngineEnvironment environment;
    environment.temporaryDirectory = dir.path();
    for (auto _ : state) {
        SeparationEngine engine(environment);
        ProtocolReader reader(engine, std::make_shared<URLBag>());
        for (qsizetype at = 0; at < stream.size(); at += 65536)
            reader.readStandardOutput(stream.mid(at, 65536));
        reader.finish();
        benchmark::DoNotOptimize(engine.logSize());
    }
    state.counters["ns/line"] = benchmark::Counter(
        double(kLines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ProtocolReaderHandlesLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineReadsAFloodOfLines)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
