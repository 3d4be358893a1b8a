// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/StreamingApply.h"
#include "separator/NeuralSourceModel.h"
#include "separator/ProtocolWriter.h"
#include "separator/SeparatorOptions.h"
#include "separator/SeparatorProgram.h"
#include "separator/StopFlag.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// The compute library's OpenMP workers spin for milliseconds after every operation by default,
// burning a core that the BLAS threads or other programs need; they must sleep instead. OpenMP
// reads its settings once, when it is loaded, before main() runs, so the program starts itself
// again with the setting in place (same process, same id). An explicit setting is kept.
void startWithSleepingWorkers(char** argv)
{
    if (std::getenv("OMP_WAIT_POLICY"))
        return;
    // By its real path, so that the process keeps its name.
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return; // Without /proc the program still works, only with spinning workers.
    path[length] = '\0';
    ::setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
    ::execv(path, argv);
    ::unsetenv("OMP_WAIT_POLICY");
}

} // namespace

int main(int argc, char** argv)
{
    // A stop asked for while the program starts (again) waits for its handler instead of
    // killing the process outright; the blocked set survives the restart.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    startWithSleepingWorkers(argv);
    // Every segment allocates and frees the same few large tensors (attention weights of a few
    // hundred MB); reusing them from the heap instead of mapping fresh zeroed pages each time
    // saves a sixth of the CPU time. Peak memory stays what the largest segment needs.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    StopFlag::installSignalHandlers();
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    QCoreApplication application(argc, argv);

    SeparatorOptions options;
    try {
        options = SeparatorOptions::parse(arguments);
    } catch (const SeparatorOptions::UsageError& error) {
        std::cerr << "usage: vela-divud-separate INPUT --output DIR [options]\n"
                  << "vela-divud-separate: error: " << error.what() << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << SeparatorOptions::helpText();
        return 0;
    }
    vela::neural::setComputeThreads(options.threads);
    ProtocolWriter writer(1);
    return SeparatorProgram::run(options, writer, [&options](const vela::neural::ModelFiles& files) {
        return NeuralSourceModel::load(files, options.precision);
    });
}
