// SPDX-License-Identifier: GPL-3.0-or-later
// The YAML configs that come with downloaded models: the input is a config's text, read and then
// asked for the fields the model families look up. A refusal is a CheckpointError; anything else
// escaping the reader is a finding.
#include "neural/io/CheckpointError.h"
#include "neural/io/YamlConfig.h"

#include <cstdint>
#include <string>

namespace {

// Exercises every typed look-up on `path`; each may refuse.
void lookUp(const vela::neural::YamlConfig& config, const std::string& path)
{
    using vela::neural::CheckpointError;
    const auto attempt = [](auto&& call) {
        try {
            call();
        } catch (const CheckpointError&) {
        }
    };
    attempt([&] { config.integer(path); });
    attempt([&] { config.integer(path, 7); });
    attempt([&] { config.number(path); });
    attempt([&] { config.number(path, 0.5); });
    attempt([&] { config.flag(path); });
    attempt([&] { config.flag(path, false); });
    attempt([&] { config.text(path); });
    attempt([&] { config.text(path, "x"); });
    attempt([&] { config.integers(path); });
    attempt([&] { config.texts(path); });
    attempt([&] { config.keys(path); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const auto config = vela::neural::YamlConfig::parse(
            std::string(reinterpret_cast<const char*>(data), size), "fuzz.yaml");
        for (const char* path : {"audio.sample_rate", "audio.num_channels", "audio.chunk_size", "model.dim",
                 "model.depth", "model.freqs_per_bands", "model.num_bands", "training.instruments",
                 "training.target_instrument", "inference.num_overlap", "model", ""})
            lookUp(config, path);
        // Whatever the top-level keys are called, each is looked up as well.
        for (const std::string& key : config.keys(""))
            lookUp(config, key);
    } catch (const vela::neural::CheckpointError&) {
    }
    return 0;
}
