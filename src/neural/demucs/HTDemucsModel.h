// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/demucs/HTDemucs.h"

#include <string>

namespace vela::neural {

struct Checkpoint;

/// A loaded model, ready for inference: the network, its settings and where it came from.
class HTDemucsModel
{
public:
    /// Builds the model from a checkpoint's settings and loads every weight, checking that each
    /// expected weight is present with its shape and that none is left over. Throws CheckpointError.
    static std::shared_ptr<HTDemucsModel> fromCheckpoint(const Checkpoint& checkpoint);

    const HTDemucsOptions& options() const { return m_options; }
    /// The length the model separates at once (its training segment), in frames.
    int64_t segmentLength() const { return m_options.trainingLength(); }
    /// mix: (1, channels, ≤ segmentLength()) -> (1, sources, channels, same length).
    /// Thread: any; the weights are only read.
    torch::Tensor forward(const torch::Tensor& mix) const;

private:
    HTDemucsModel(HTDemucsOptions options, HTDemucs net)
        : m_options(std::move(options))
        , m_net(std::move(net))
    {
    }

    HTDemucsOptions m_options;
    mutable HTDemucs m_net; // forward() only reads the weights
};

} // namespace vela::neural
