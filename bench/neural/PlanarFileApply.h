// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/SeparationModel.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

/// Streams `input` (interleaved float32 at the model's rate) through the model's apply and writes
/// the first `planes` output planes to `output` as planar float32, plane after plane, as the
/// reference scripts write theirs. Each delivered block goes straight to its place in the file,
/// so nothing song-long is held in memory.
inline void applyFileToPlanar(
    const vela::neural::SeparationModel& model, const char* input, const char* output, size_t planes)
{
    std::ifstream in(input, std::ios::binary);
    const int channels = model.audioChannels();
    in.seekg(0, std::ios::end);
    const int64_t frames = static_cast<int64_t>(in.tellg()) / (4 * channels);
    in.seekg(0);
    std::ofstream out(output, std::ios::binary);
    int64_t written = 0;
    const auto apply = model.makeApply(
        frames,
        [&](const float* const* data, int64_t n) {
            for (size_t p = 0; p < planes; ++p) {
                out.seekp(static_cast<std::streamoff>((p * frames + written) * 4));
                out.write(reinterpret_cast<const char*>(data[p]), static_cast<std::streamsize>(n * 4));
            }
            written += n;
        },
        nullptr);
    std::vector<float> block(44100 * channels);
    for (int64_t at = 0; at < frames;) {
        const int64_t n = std::min<int64_t>(44100, frames - at);
        in.read(reinterpret_cast<char*>(block.data()), n * channels * 4);
        apply->push(block.data(), n);
        at += n;
    }
    apply->finish();
}
