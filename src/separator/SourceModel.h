// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class InputAudio;

/// A loaded separation model as the separator drives it: the song goes in as a stream and the
/// sources come out as a stream. The program uses the neural model; tests use small fakes.
class SourceModel
{
public:
    /// Finished output in order: planar, out[source * 2 + channel] holds `frames` floats.
    using Sink = std::function<void(const float* const* out, std::int64_t frames)>;
    /// After each finished piece of work; false stops the run.
    using Progress = std::function<bool(std::int64_t done, std::int64_t total)>;

    virtual ~SourceModel() = default;
    /// Source names in output order.
    virtual const std::vector<std::string>& sources() const = 0;
    virtual int sampleRate() const = 0;
    /// One line for the log on how the model computes (e.g. its number format); empty = nothing.
    virtual std::string computeNote() const { return {}; }
    /// Separates the whole input; false when `progress` stopped it.
    virtual bool separate(InputAudio& input, const Sink& sink, const Progress& progress) = 0;
};
