// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separator/SourceModel.h"

#include <memory>

namespace vela::neural {
class SeparationModel;
struct ModelFiles;
} // namespace vela::neural

/// The separation model of the neural library, streamed over the song segment by segment.
class NeuralSourceModel : public SourceModel
{
public:
    /// Loads the checkpoints; throws SeparationJob::Failure ("MODEL_FILE") with the reader's
    /// message when one cannot be used.
    static std::shared_ptr<SourceModel> load(const vela::neural::ModelFiles& files);

    const std::vector<std::string>& sources() const override;
    int sampleRate() const override;
    bool separate(InputAudio& input, const Sink& sink, const Progress& progress) override;

private:
    std::shared_ptr<const vela::neural::SeparationModel> m_model;
};
