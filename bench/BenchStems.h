// SPDX-License-Identifier: GPL-3.0-or-later
// Stem files for the audio benchmarks: stereo 16-bit 44.1 kHz WAV, made once and kept in the
// temporary folder (they are large: about 53 MB for five minutes).
#pragma once

#include "audio/StemMixer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sndfile.h>
#include <vector>

namespace BenchStems {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

/// A tone of its own per stem under some deterministic noise, about -16 dBFS for up to six
/// stems; more stems are made quieter by `level` so that no partial sum reaches full scale
/// either (a tool that saturates while it accumulates would otherwise differ from the exact mix).
inline float sample(int stem, std::int64_t frame, int channel, float level = 1.0f)
{
    std::uint32_t x = std::uint32_t(frame) * 1664525u + std::uint32_t(stem * 2 + channel) * 1013904223u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    const float noise = float(x & 0xffff) / 65536.0f - 0.5f;
    const double tone = std::sin(2.0 * M_PI * (110.0 * (stem + 1)) * double(frame) / kRate + channel);
    return level * (float(0.1 * tone) + 0.05f * noise);
}

/// Level that keeps `count` stems' partial sums below full scale.
inline float levelFor(int count)
{
    constexpr int kUnscaled = 6;
    return count <= kUnscaled ? 1.0f : float(kUnscaled) / float(count);
}

/// `count` stems of `frames` each, decoded in memory, every one at `gain`: for benchmarks of the
/// mix itself, with no file reading in the way.
inline std::vector<StemMixer::Stem> inMemory(int count, std::int64_t frames, float gain)
{
    const float level = levelFor(count);
    std::vector<StemMixer::Stem> stems;
    for (int s = 0; s < count; ++s) {
        auto stem = std::make_shared<DecodedStem>(kChannels, frames, double(kRate));
        for (int c = 0; c < kChannels; ++c)
            for (std::int64_t i = 0; i < frames; ++i)
                stem->plane(c)[i] = sample(s, i, c, level);
        stems.push_back({stem, gain});
    }
    return stems;
}

/// Paths of `count` stems of `seconds` each, written on first use.
inline QStringList ensure(int count, int seconds)
{
    const float level = levelFor(count);
    const QString name = level == 1.0f ? QStringLiteral("vela-bench-stems-%1s").arg(seconds)
                                       : QStringLiteral("vela-bench-stems-%1s-of-%2").arg(seconds).arg(count);
    const QString folder
        = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(name);
    QDir().mkpath(folder);
    QStringList paths;
    const std::int64_t frames = std::int64_t(seconds) * kRate;
    for (int s = 0; s < count; ++s) {
        const QString path
            = QDir(folder).filePath(QStringLiteral("stem%1.wav").arg(s, 2, 10, QLatin1Char('0')));
        paths.append(path);
        if (QFileInfo(path).size() >= frames * kChannels * 2)
            continue;
        SF_INFO info {};
        info.samplerate = kRate;
        info.channels = kChannels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const QString partial = path + QStringLiteral(".part");
        SNDFILE* file = sf_open(QFile::encodeName(partial).constData(), SFM_WRITE, &info);
        std::vector<float> block(65536 * kChannels);
        for (std::int64_t done = 0; done < frames;) {
            const std::int64_t n = std::min<std::int64_t>(65536, frames - done);
            for (std::int64_t i = 0; i < n; ++i)
                for (int c = 0; c < kChannels; ++c)
                    block[std::size_t(i * kChannels + c)] = sample(s, done + i, c, level);
            sf_writef_float(file, block.data(), n);
            done += n;
        }
        sf_close(file);
        QFile::remove(path);
        QFile::rename(partial, path);
    }
    return paths;
}

} // namespace BenchStems
