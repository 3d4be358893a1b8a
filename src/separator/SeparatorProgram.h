// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/ModelLoader.h"
#include "separator/SeparationJob.h"
#include "separator/SeparatorOptions.h"

class ProtocolWriter;

/// What vela-divud-separate does with its options once parsed: one song, or every line of a
/// batch list with one model load. Returns the exit status: 0 when every song succeeded,
/// 1 when any failed, 130 when stopped by a signal. Main thread.
class SeparatorProgram
{
public:
    /// Makes the model from its files (checkpoints, bag weights, config, family); throws
    /// SeparationJob::Failure.
    using ModelLoader = std::function<std::shared_ptr<SourceModel>(const vela::neural::ModelFiles& files)>;

    static int run(const SeparatorOptions& options, ProtocolWriter& writer, const ModelLoader& loader);
};
