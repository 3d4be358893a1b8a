// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileWriter.h"
#include "model/StemFormat.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

/// One stem file written (16-bit WAV, 24-bit WAV or 24-bit FLAC) through AudioFileWriter: a hidden
/// temporary file beside
/// its final path, renamed into place by `commit()`, so the final name only ever holds a whole
/// file, and a writer destroyed before `commit()` (an error, a stop) leaves nothing behind.
/// Samples beyond ±1 are clipped, never wrapped around. Errors throw. Blocking; one thread.
class ProtocolWriter;

class StemWriter
{
public:
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    /// Throws Error when the temporary file cannot be made. `path` names the final file; its
    /// extension is the caller's (StemFormats::fileExtension).
    StemWriter(std::string path, int channels, int sampleRate, StemFormat format);

    void write(const float* interleaved, std::int64_t frames);
    /// 16-bit samples as `quantize` gives them; stored unchanged in a 16-bit file.
    void writeSamples(const std::int16_t* interleaved, std::int64_t frames);
    /// Flushes, syncs and renames the file into place. Throws Error.
    void commit();

    /// From now on every write is followed by a "stem_frames" line on `protocol` for `stem`,
    /// so a listener can play the stem while it grows; `total` is its length once done.
    void announceTo(ProtocolWriter& protocol, std::string stem, std::int64_t total);

    const std::string& path() const { return m_path; }
    /// A WAV file that holds every frame written so far, readable while the stem is written: the
    /// temporary file itself, or for FLAC (whose encoder keeps frames back until the end) a WAV
    /// copy beside it. Gone with the writer; the temporary WAV becomes the final file on commit.
    std::string readablePath() const;
    std::int64_t framesWritten() const { return m_frames; }
    /// The 16-bit value AudioFileWriter stores for a float sample.
    static std::int16_t quantize(float sample);

private:
    void check(const std::optional<QString>& error);

    std::string m_path;
    int m_channels;
    AudioFileWriter m_writer;
    // FLAC only: the WAV copy a listener reads while the stem is being written.
    std::unique_ptr<AudioFileWriter> m_readable;
    std::vector<float> m_converted;
    std::int64_t m_frames = 0;
    ProtocolWriter* m_protocol = nullptr;
    std::string m_stem;
    std::int64_t m_total = 0;
};
