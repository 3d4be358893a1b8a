// SPDX-License-Identifier: GPL-3.0-or-later
// The audio engine with long stems: loads COUNT stereo 16-bit 44.1 kHz stems of SECONDS each
// and plays them on the null output at real-time pace for PLAY seconds, seeking to a new place
// every 5 seconds.
//
//   StreamingPlaybackBench --stems COUNT SECONDS   makes the stems; prints their paths
//   StreamingPlaybackBench COUNT SECONDS [PLAY]    the run (PLAY defaults to 60)
//
// Prints the time of a plain sequential read of the files and of the engine's load (both with
// whatever the page cache holds: the plain read goes first), every seek's latency (from the
// call to the first block played at the new place), the underruns and the peak memory.
// Goals: peak memory <= 300 MB for 13 x 60 minutes, no underrun, every seek <= 50 ms.
#include "BenchStems.h"
#include "audio/AudioEngine.h"
#include "audio/StemMixer.h"
#include "model/StemCategory.h"
#include "model/StemTrack.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double plainRead(const QStringList& paths)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<char> buffer(1 << 20);
    for (const QString& path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) { }
        if (fd >= 0)
            ::close(fd);
    }
    return double(timer.nsecsElapsed()) / 1e9;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--stems") == 0) {
        for (const QString& path : BenchStems::ensure(std::atoi(argv[2]), std::atoi(argv[3])))
            std::printf("%s\n", qPrintable(path));
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COUNT SECONDS [PLAY] | --stems COUNT SECONDS\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const int seconds = std::atoi(argv[2]);
    const int playSeconds = argc > 3 ? std::atoi(argv[3]) : 60;
    const QStringList paths = BenchStems::ensure(count, seconds);

    std::printf("plain sequential read of %d files: %.2f s\n", count, plainRead(paths));

    AudioEngine engine(AudioOutputKind::null);
    StemTrackList tracks;
    for (const QString& path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        tracks.append(StemTrackPtr::create(StemCategory::other(), url, url.fileName()));
    }
    QElapsedTimer timer;
    timer.start();
    if (const auto error = QCoro::waitFor(engine.loadTracks(tracks))) {
        std::fprintf(stderr, "%s\n", error->what());
        return 1;
    }
    std::printf("engine load: %.2f s, peak memory after it %.1f MB\n", double(timer.nsecsElapsed()) / 1e9,
        peakMegabytes());

    engine.updateMix(tracks);
    engine.play();
    std::vector<double> latencies;
    QElapsedTimer clock;
    clock.start();
    QRandomGenerator random(42);
    while (clock.elapsed() < qint64(playSeconds) * 1000) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        QCoreApplication::processEvents();
        const double to = random.bounded(std::max(engine.totalDuration() - 10.0, 1.0));
        const auto target = std::int64_t(to * engine.sampleRate());
        QElapsedTimer seekTimer;
        seekTimer.start();
        engine.seek(to);
        // The mixer's frame counter moves past the target once the first block there played.
        while (engine.mixer().position() <= target && seekTimer.elapsed() < 2000)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        latencies.push_back(double(seekTimer.nsecsElapsed()) / 1e6);
    }
    engine.pause();

    std::sort(latencies.begin(), latencies.end());
    double sum = 0.0;
    for (double l : latencies)
        sum += l;
    std::printf("%zu seeks: latency median %.1f ms, mean %.1f ms, worst %.1f ms\n", latencies.size(),
        latencies.empty() ? 0.0 : latencies[latencies.size() / 2],
        latencies.empty() ? 0.0 : sum / double(latencies.size()), latencies.empty() ? 0.0 : latencies.back());
    std::printf("underruns: %llu\n", (unsigned long long)engine.underrunCount());
    std::printf("peak memory: %.1f MB\n", peakMegabytes());
    return 0;
}
