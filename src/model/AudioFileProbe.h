// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

/// Reads the decoded format of an audio file: libsndfile for what it opens (WAV, AIFF, FLAC,
/// Ogg, MP3), FFmpeg for the rest (M4A/AAC and other containers). Blocking; any thread.
class AudioFileProbe
{
public:
    struct Facts
    {
        double sampleRate = 0;
        int channels = 0;
        std::int64_t frames = 0;
    };

    /// The decoded sample rate, channel count and length in frames, or nothing when neither opens it.
    static std::optional<Facts> read(const QString& path);

private:
    static std::optional<Facts> readWithSndfile(const QString& path);
    static std::optional<Facts> readWithFFmpeg(const QString& path);
};
