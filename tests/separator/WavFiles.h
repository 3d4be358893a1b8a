// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <sndfile.h>
#include <string>
#include <vector>

/// Small WAV helpers for the separator's tests.
namespace WavFiles {

/// Writes interleaved `channels` samples made by `sample(frame, channel)`.
inline void write(const std::string& path, int rate, int channels, std::int64_t frames,
    const std::function<float(std::int64_t, int)>& sample, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> data(std::size_t(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[std::size_t(i * channels + c)] = sample(i, c);
    sf_writef_float(file, data.data(), frames);
    sf_close(file);
}

struct Samples
{
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> data; // interleaved
    std::int64_t frames() const { return channels ? std::int64_t(data.size()) / channels : 0; }
};

inline Samples read16(const std::string& path)
{
    SF_INFO info {};
    Samples samples;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return samples;
    samples.rate = info.samplerate;
    samples.channels = info.channels;
    samples.data.resize(std::size_t(info.frames * info.channels));
    sf_readf_short(file, samples.data.data(), info.frames);
    sf_close(file);
    return samples;
}

/// A file's samples as floats (interleaved) and its libsndfile facts.
struct FloatSamples
{
    SF_INFO info {};
    std::vector<float> data;
};

inline FloatSamples readFloat(const std::string& path)
{
    FloatSamples samples;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &samples.info);
    if (!file)
        return samples;
    samples.data.resize(std::size_t(samples.info.frames * samples.info.channels));
    sf_readf_float(file, samples.data.data(), samples.info.frames);
    sf_close(file);
    return samples;
}

/// Whether a file of 24-bit samples uses its lower 8 bits: false for a 16-bit signal padded.
inline bool usesMoreThan16Bits(const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    std::vector<int> data(std::size_t(info.frames * info.channels));
    sf_readf_int(file, data.data(), info.frames);
    sf_close(file);
    // libsndfile hands 24-bit samples over left-aligned in 32 bits.
    std::size_t fine = 0;
    for (int sample : data)
        fine += (sample & 0xff00) != 0;
    return fine > data.size() / 2;
}

/// The largest difference between two files' samples, or -1 when their shapes differ.
inline int maxDifference(const Samples& a, const Samples& b)
{
    if (a.channels != b.channels || a.data.size() != b.data.size() || a.rate != b.rate)
        return -1;
    int worst = 0;
    for (std::size_t i = 0; i < a.data.size(); ++i)
        worst = std::max(worst, std::abs(int(a.data[i]) - int(b.data[i])));
    return worst;
}

/// A deterministic mix of tones and noise, different per channel.
inline float music(std::int64_t i, int channel)
{
    const double t = double(i) / 44100.0;
    std::uint32_t x = std::uint32_t(i * 2654435761u + std::uint32_t(channel) * 40503u);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    const double noise = double(x % 20001) / 10000.0 - 1.0;
    return float(0.3 * std::sin(2 * M_PI * (60 + 50 * channel) * t) + 0.2 * std::sin(2 * M_PI * 440 * t)
        + 0.15 * std::sin(2 * M_PI * 9000 * t) + 0.1 * noise);
}

} // namespace WavFiles
