// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/StreamingApply.h"
#include "separator/NeuralSourceModel.h"
#include "separator/ProtocolWriter.h"
#include "separator/SeparatorOptions.h"
#include "separator/SeparatorProgram.h"
#include "separator/StopFlag.h"

#include <QCoreApplication>
#include <iostream>

int main(int argc, char** argv)
{
    StopFlag::installSignalHandlers();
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
    return SeparatorProgram::run(options, writer, &NeuralSourceModel::load);
}
