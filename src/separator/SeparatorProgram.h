// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separator/SeparationJob.h"
#include "separator/SeparatorOptions.h"

class ProtocolWriter;

/// What vela-divud-separate does with its options once parsed: one song, or every line of a
/// batch list with one model load. Returns the exit status: 0 when every song succeeded,
/// 1 when any failed, 130 when stopped by a signal. Main thread.
class SeparatorProgram
{
public:
    /// What a model is loaded from.
    struct ModelFiles
    {
        std::vector<std::string> checkpoints;
        /// Bag weights (Demucs); empty = all 1.
        std::vector<std::vector<float>> weights;
        /// The YAML config of families that have one.
        std::string config;
        /// The catalogue's family; empty = decided from the files.
        std::string family;
    };
    /// Makes the model from its files; throws SeparationJob::Failure.
    using ModelLoader = std::function<std::shared_ptr<SourceModel>(const ModelFiles& files)>;

    static int run(const SeparatorOptions& options, ProtocolWriter& writer, const ModelLoader& loader);
};
