// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

struct sf_private_tag;

/// One stem file written as 16-bit WAV into a hidden temporary file beside its final path
/// and renamed into place by `commit()`: the final name only ever holds a whole file, and a
/// writer destroyed before `commit()` (an error, a stop) leaves nothing behind.
/// Samples beyond ±1 are clipped, never wrapped around. Blocking; one thread.
class StemWriter
{
public:
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    /// Throws Error when the temporary file cannot be made.
    StemWriter(std::string path, int channels, int sampleRate);
    ~StemWriter();
    StemWriter(const StemWriter&) = delete;
    StemWriter& operator=(const StemWriter&) = delete;

    void write(const float* interleaved, std::int64_t frames);
    void writeSamples(const std::int16_t* interleaved, std::int64_t frames);
    /// Flushes, syncs and renames the file into place. Throws Error.
    void commit();

    const std::string& path() const { return m_path; }
    /// The 16-bit value libsndfile stores for a float sample when clipping is on.
    static std::int16_t quantize(float sample);

private:
    [[noreturn]] void fail(const std::string& what);

    std::string m_path;
    std::string m_temporaryPath;
    sf_private_tag* m_file = nullptr;
};
