// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers for the audio tests: WAV files made on the spot, an output the test drives by
// hand, and rendering the mixer into plain vectors.
#pragma once

#include "audio/IAudioOutput.h"
#include "audio/PlaybackRenderer.h"
#include "audio/StemMixer.h"
#include "model/StemCategory.h"
#include "model/StemTrack.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vector>

namespace AudioTestSupport {

/// Writes a float WAV file (so decoded samples equal the written ones), or another libsndfile
/// `format`, whose sample at frame i, channel c is sample(i, c).
inline QUrl writeWav(const QString& path, int sampleRate, int channels, long long frames,
    const std::function<float(long long, int)>& sample, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> data(std::size_t(frames * channels));
    for (long long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[std::size_t(i * channels + c)] = sample(i, c);
    sf_writef_float(file, data.data(), frames);
    sf_close(file);
    return QUrl::fromLocalFile(path);
}

/// A constant-valued mono stem.
inline QUrl writeConstant(const QString& path, int sampleRate, double seconds, float value)
{
    return writeWav(
        path, sampleRate, 1, (long long)(seconds * sampleRate), [value](long long, int) { return value; });
}

/// Deterministic noise in -1...1 from a seed (a linear congruential generator).
inline float noise(unsigned seed, long long i, int c)
{
    unsigned x = seed * 2654435761u + unsigned(i) * 40503u + unsigned(c) * 9973u;
    x ^= x >> 13;
    x *= 1274126177u;
    x ^= x >> 16;
    return float(x % 20001) / 10000.0f - 1.0f;
}

inline StemTrackPtr makeTrack(const QUrl& url)
{
    return StemTrackPtr::create(StemCategory::other(), url, url.fileName());
}

/// Reads every sample of a file as interleaved floats.
inline std::vector<float> readAll(const QString& path, SF_INFO* infoOut = nullptr)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> data(std::size_t(info.frames * info.channels));
    if (file) {
        sf_readf_float(file, data.data(), info.frames);
        sf_close(file);
    }
    if (infoOut)
        *infoOut = info;
    return data;
}

/// An output that starts on request and renders nothing: the test renders the mixer itself.
class ManualOutput final : public IAudioOutput
{
public:
    std::optional<QString> start(PlaybackRenderer&, double sampleRate, int channelCount) override
    {
        ++starts;
        startedRate = sampleRate;
        startedChannels = channelCount;
        if (failWith)
            return failWith;
        running = true;
        return std::nullopt;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    double latencySeconds() const override { return latency; }

    std::optional<QString> failWith;
    double latency = 0.0;
    bool running = false;
    int starts = 0;
    double startedRate = 0.0;
    int startedChannels = 0;
};

/// Renders `frames` frames in blocks of `block` and returns one vector per channel.
inline std::vector<std::vector<float>> render(
    StemMixer& mixer, int channels, long long frames, int block = 512)
{
    std::vector<std::vector<float>> out(
        static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    std::vector<std::vector<float>> scratch(
        static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(block)));
    std::vector<float*> pointers;
    for (auto& plane : scratch)
        pointers.push_back(plane.data());
    for (long long done = 0; done < frames; done += block) {
        const int n = int(std::min<long long>(block, frames - done));
        mixer.render(pointers.data(), channels, n);
        for (int c = 0; c < channels; ++c)
            std::copy_n(scratch[std::size_t(c)].begin(), n, out[std::size_t(c)].begin() + done);
    }
    return out;
}

} // namespace AudioTestSupport
