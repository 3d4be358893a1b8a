// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct sf_private_tag;

/// A song as the model takes it: 44.1 kHz stereo floats, read in order. A 44.1 kHz mono or
/// stereo file libsndfile opens is read as it is (mono on both channels); anything else
/// (other rates, more channels, formats only FFmpeg decodes) is first converted with libsoxr
/// into an unnamed temporary file (nothing a crash could leave behind), whose length is the
/// input's length times the rate ratio, rounded down. Rates outside 8 kHz to 384 kHz and
/// inputs longer than 6 hours are refused (AudioLimits). Blocking; one thread.
class InputAudio
{
public:
    static constexpr int kSampleRate = 44100;

    /// A file that cannot be read; the message names it and says why.
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    /// Opens `path`, converting in `workDirectory` when needed; `log` hears what is done.
    /// Throws Error, or StopFlag::Stopped when a stop was requested during the conversion.
    InputAudio(const std::string& path, const std::string& workDirectory,
        const std::function<void(const std::string&)>& log);
    ~InputAudio();
    InputAudio(const InputAudio&) = delete;
    InputAudio& operator=(const InputAudio&) = delete;

    std::int64_t frames() const { return m_frames; }
    /// Reads up to `frames` interleaved stereo frames; returns how many (fewer only at the end).
    std::int64_t read(float* interleaved, std::int64_t frames);
    /// Reads from the start again (a converted song is not converted twice). Throws Error.
    void rewind();

private:
    void openDirect(sf_private_tag* file, int channels, std::int64_t frames);
    void convert(const std::string& path, sf_private_tag* file, int channels, int rate,
        const std::string& workDirectory, const std::function<void(const std::string&)>& log);

    sf_private_tag* m_file = nullptr;
    int m_channels = 2;
    std::int64_t m_frames = 0;
    std::int64_t m_position = 0;
    std::vector<float> m_mono;
};
