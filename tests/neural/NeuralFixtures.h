// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace vela::neural::test {

inline std::string fixture(const std::string& name)
{
    return std::string(VELA_NEURAL_FIXTURES) + "/" + name;
}

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Raw little-endian float32 as the fixture generator writes them.
inline std::vector<float> readFloats(const std::string& path)
{
    const std::string bytes = readBytes(path);
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

/// Signal-to-difference ratio in dB of `ours` against `ref`, over n values from each pointer.
inline double sdr(const float* ref, const float* ours, int64_t n)
{
    double signal = 0, noise = 0;
    for (int64_t i = 0; i < n; ++i) {
        signal += double(ref[i]) * ref[i];
        noise += (double(ref[i]) - ours[i]) * (double(ref[i]) - ours[i]);
    }
    if (noise == 0)
        return INFINITY;
    return 10 * std::log10(signal / noise);
}

/// Writes `text` with its first `from` replaced by `to` to NAME.yaml in the test's temporary
/// folder and returns the path; a `from` missing from the text fails the test.
inline std::string writeEditedConfig(
    std::string text, const std::string& name, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    const std::string path = ::testing::TempDir() + "/" + name + ".yaml";
    std::ofstream(path) << text;
    return path;
}

} // namespace vela::neural::test
