// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/NeuralSourceModel.h"

#include "neural/ModelLoader.h"
#include "neural/io/CheckpointError.h"
#include "separator/ErrorText.h"
#include "separator/InputAudio.h"
#include "separator/SeparationJob.h"

#include <algorithm>
#include <cmath>

// The catch order matters: bad_alloc derives from std::exception, so it must come before the
// generic handler to keep its own message. Every failure is reported as MODEL_FILE.
std::shared_ptr<SourceModel> NeuralSourceModel::load(const vela::neural::ModelFiles& files)
{
    auto model = std::make_shared<NeuralSourceModel>();
    try {
        model->m_model = vela::neural::loadModel(files);
    } catch (const vela::neural::CheckpointError& error) {
        throw SeparationJob::Failure(error.what(), "MODEL_FILE");
    } catch (const std::bad_alloc&) {
        throw SeparationJob::Failure("The model file " + files.checkpoints.front()
                + " asks for more memory than there is; it may be damaged",
            "MODEL_FILE");
    } catch (const std::exception& error) {
        // The tensor library's checks on the weights end here when the file does not fit the model.
        throw SeparationJob::Failure("The model file " + files.checkpoints.front()
                + " is damaged or not a model this program supports: " + ErrorText::plain(error),
            "MODEL_FILE");
    }
    // Input is always read as two-channel audio at InputAudio::kSampleRate, so any model built for
    // something else is refused here.
    if (model->m_model->sampleRate() != InputAudio::kSampleRate || model->m_model->audioChannels() != 2)
        throw SeparationJob::Failure(
            "The model " + files.checkpoints.front() + " is not for 44.1 kHz stereo audio", "MODEL_FILE");
    return model;
}

const std::vector<std::string>& NeuralSourceModel::sources() const
{
    return m_model->sources();
}

int NeuralSourceModel::sampleRate() const
{
    return m_model->sampleRate();
}

// Reads the song in blocks of frames and feeds each block to the model's apply. It stops without
// reading further as soon as push returns false, and otherwise returns what finish returns.
bool NeuralSourceModel::separate(InputAudio& input, const Sink& sink, const Progress& progress)
{
    const auto apply = m_model->makeApply(input.frames(), sink, progress);
    // About a second at a time: small next to a segment, cheap to read.
    constexpr std::int64_t kBlock = 44100;
    // The buffer holds interleaved stereo, two floats per frame.
    std::vector<float> block(std::size_t(kBlock) * 2);
    std::int64_t left = input.frames();
    while (left > 0) {
        // Fewer frames than the input announced ends the job instead of looping forever.
        const std::int64_t got = input.read(block.data(), std::min(kBlock, left));
        if (got <= 0)
            throw SeparationJob::Failure("The input ended early while it was read", "INPUT");
        // One such sample spreads through the whole segment, or the whole song once normalised.
        if (!std::all_of(block.begin(), block.begin() + got * 2, [](float v) { return std::isfinite(v); }))
            throw SeparationJob::Failure(
                "The input holds samples that are not numbers (NaN or infinite); it cannot be separated",
                "INPUT");
        if (!apply->push(block.data(), got))
            return false;
        left -= got;
    }
    return apply->finish();
}
