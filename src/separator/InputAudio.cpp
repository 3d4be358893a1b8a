// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/InputAudio.h"

#include "audio/AudioLimits.h"
#include "separator/FFmpegDecoder.h"
#include "separator/StopFlag.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

namespace {

// Frames per libsndfile read; the read buffer holds kBlock × channels floats.
constexpr std::int64_t kBlock = 65536;

// Error messages name the file, not its folder; a path with no slash is returned whole.
std::string fileName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An unnamed file in `directory`: a crash cannot leave it behind. Where the file system has no
// unnamed files, a named one is unlinked at once.
int openUnnamedFile(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string pattern = directory + "/.vela-input-XXXXXX";
    // mkostemp fills in the X's of `pattern` in place, so the unlink removes the name that was
    // actually made. On failure both calls have failed, and -1 is returned.
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(pattern.c_str());
    return named;
}

// Writes the converted song into an unnamed temporary float W64.
class ConvertedFile
{
public:
    ConvertedFile(const std::string& workDirectory, int channels)
    {
        m_fd = openUnnamedFile(workDirectory);
        if (m_fd < 0)
            throw InputAudio::Error("Could not make a temporary file in " + workDirectory);
        SF_INFO info {};
        info.samplerate = InputAudio::kSampleRate;
        info.channels = channels;
        // Past 4 GB a WAV header overflows; W64 has no such limit.
        info.format = SF_FORMAT_W64 | SF_FORMAT_FLOAT;
        // SF_TRUE hands the descriptor to libsndfile. Read-write mode lets the same handle be read
        // back after release().
        m_file = sf_open_fd(m_fd, SFM_RDWR, &info, SF_TRUE);
        if (!m_file)
            throw InputAudio::Error(std::string("Could not write a temporary file: ") + sf_strerror(nullptr));
        m_fd = -1; // sf_close closes it now.
    }
    ~ConvertedFile()
    {
        if (m_file)
            sf_close(m_file);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void write(const float* interleaved, std::int64_t frames)
    {
        // A short write throws, so `m_written` counts only blocks written in full.
        if (sf_writef_float(m_file, interleaved, frames) != frames)
            throw InputAudio::Error(std::string("Could not write a temporary file: ") + sf_strerror(m_file));
        m_written += frames;
    }
    std::int64_t written() const { return m_written; }
    // Hands the file, rewound for reading, to the caller.
    SNDFILE* release()
    {
        // The caller now owns the handle and must sf_close it; the destructor then has nothing
        // left to close.
        sf_write_sync(m_file);
        sf_seek(m_file, 0, SEEK_SET);
        SNDFILE* file = m_file;
        m_file = nullptr;
        return file;
    }

private:
    int m_fd = -1;
    SNDFILE* m_file = nullptr;
    std::int64_t m_written = 0;
};

} // namespace

InputAudio::InputAudio(const std::string& path, const std::string& workDirectory,
    const std::function<void(const std::string&)>& log)
{
    // libsndfile is tried first, and its header is checked against the limits before anything is
    // read.
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file) {
        if (const std::string refusal = AudioLimits::refusal(fileName(path), info.samplerate, info.frames);
            !refusal.empty()) {
            sf_close(file);
            throw Error(refusal);
        }
    }
    // A 44.1 kHz stereo WAV is read directly. A 48 kHz stereo WAV is converted through libsndfile.
    // A 44.1 kHz six-channel file, or a format libsndfile cannot open, goes to FFmpeg.
    if (file && info.samplerate == kSampleRate && (info.channels == 1 || info.channels == 2)) {
        openDirect(file, info.channels, info.frames);
        return;
    }
    // With no libsndfile handle, the channel count and rate are passed as zero, and convert takes
    // them from the decoder.
    convert(path, file, file ? info.channels : 0, file ? info.samplerate : 0, workDirectory, log);
}

InputAudio::~InputAudio()
{
    if (m_file)
        sf_close(m_file);
}

void InputAudio::openDirect(SNDFILE* file, int channels, std::int64_t frames)
{
    m_file = file;
    m_channels = channels;
    m_frames = frames;
}

void InputAudio::convert(const std::string& path, SNDFILE* file, int channels, int rate,
    const std::string& workDirectory, const std::function<void(const std::string&)>& log)
{
    // libsndfile reads what it opens with up to two channels; FFmpeg the rest, mixing down.
    FFmpegDecoder decoder;
    const bool useSndfile = file && channels <= 2;
    if (!useSndfile) {
        if (file)
            sf_close(file);
        file = nullptr;
        std::string reason;
        if (!decoder.open(path, &reason))
            throw Error("Could not read " + fileName(path) + ": " + reason);
        channels = decoder.channels();
        rate = decoder.sampleRate();
        // The limits are checked again with FFmpeg's rate and the container's announced length.
        if (const std::string refusal = AudioLimits::refusal(fileName(path), rate, decoder.announcedFrames());
            !refusal.empty())
            throw Error(refusal);
    }
    // Closes the libsndfile handle on every exit, including throws; it holds null when FFmpeg
    // reads.
    struct Closer
    {
        SNDFILE* file;
        ~Closer()
        {
            if (file)
                sf_close(file);
        }
    } closer {file};

    if (rate != kSampleRate)
        log("[demucs-api] Resampling " + std::to_string(rate) + " → " + std::to_string(kSampleRate)
            + " Hz...");
    else
        log("[convert] " + fileName(path) + " → WAV...");

    ConvertedFile converted(workDirectory, channels);
    soxr_error_t soxrError = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    // No resampler is made when the rate is already 44.1 kHz; such blocks are copied to the file
    // unchanged.
    soxr_t resampler = rate == kSampleRate ? nullptr
                                           : soxr_create(double(rate), double(kSampleRate),
                                               unsigned(channels), &soxrError, &io, &quality, nullptr);
    if (rate != kSampleRate && !resampler)
        throw Error("Could not convert " + fileName(path) + ": " + (soxrError ? soxrError : "no resampler"));
    struct SoxrCloser
    {
        soxr_t resampler;
        ~SoxrCloser() { soxr_delete(resampler); }
    } soxrCloser {resampler};

    std::int64_t inputFrames = 0;
    std::vector<float> out;
    // The single sink for both readers. It counts input frames against the length limit before
    // anything is written.
    const auto resampleBlock = [&](const float* in, std::int64_t frames) {
        inputFrames += frames;
        // A stream may decode far past the length its container announced.
        if (inputFrames > AudioLimits::maxFrames(rate))
            throw Error(AudioLimits::tooLong(fileName(path)));
        if (!resampler) {
            converted.write(in, frames);
            return;
        }
        // A null input flushes what the filter still holds.
        do {
            // Output room for one call: 65536 frames at 48 kHz give 65792 × 44100 / 48000 + 1024 =
            // 61470 frames.
            const std::size_t room
                = std::size_t(frames + 256) * std::size_t(kSampleRate) / std::size_t(rate) + 1024;
            out.resize(room * std::size_t(channels));
            std::size_t used = 0;
            std::size_t made = 0;
            if (const soxr_error_t e
                = soxr_process(resampler, in, std::size_t(frames), &used, out.data(), room, &made))
                throw Error("Could not convert " + fileName(path) + ": " + e);
            if (made > 0)
                converted.write(out.data(), std::int64_t(made));
            // While flushing, the loop repeats while soxr still yields output; a call that yields
            // none sets -1 to end it. With input, the loop repeats until soxr has consumed every
            // frame.
            if (!in)
                frames = made > 0 ? 0 : -1;
            else {
                in += used * std::size_t(channels);
                frames -= std::int64_t(used);
            }
        } while (in ? frames > 0 : frames == 0);
    };

    if (useSndfile) {
        std::vector<float> block(std::size_t(kBlock) * std::size_t(channels));
        while (true) {
            const sf_count_t got = sf_readf_float(file, block.data(), kBlock);
            if (got <= 0)
                break;
            resampleBlock(block.data(), got);
            StopFlag::check();
        }
    } else {
        std::string reason;
        if (!decoder.decode(resampleBlock, &reason))
            throw Error("Could not read " + fileName(path) + ": " + reason);
    }
    // One last flush pushes out what the filter still holds.
    if (resampler)
        resampleBlock(nullptr, 0);
    if (inputFrames == 0)
        throw Error("Could not read " + fileName(path) + ": it holds no audio");

    // The length a polyphase resampler of the reference gives: input × ratio, rounded down.
    const std::int64_t target = inputFrames * kSampleRate / rate;
    // When the resampler produced fewer frames than the target, silence fills the gap. Any frames
    // past the target stay in the file, but read() never returns them.
    if (converted.written() < target) {
        std::vector<float> silence(std::size_t(target - converted.written()) * std::size_t(channels), 0.0f);
        converted.write(silence.data(), target - converted.written());
    }
    log("[convert] OK");
    // From here the converted file is read like a direct one; `m_channels` is 1 or 2 on every
    // path.
    openDirect(converted.release(), channels, target);
}

std::int64_t InputAudio::read(float* interleaved, std::int64_t frames)
{
    // The converted file may hold a few frames past the length the song has at this rate.
    frames = std::min(frames, m_frames - m_position);
    if (frames <= 0)
        return 0;
    sf_count_t got = 0;
    // Mono samples are read into `m_mono` and copied to both channels, so `interleaved` must hold
    // 2 × frames floats either way.
    if (m_channels == 2) {
        got = sf_readf_float(m_file, interleaved, frames);
    } else {
        m_mono.resize(std::size_t(frames));
        got = sf_readf_float(m_file, m_mono.data(), frames);
        for (sf_count_t i = got - 1; i >= 0; --i)
            interleaved[2 * i] = interleaved[2 * i + 1] = m_mono[std::size_t(i)];
    }
    // A negative count from libsndfile does not move the position.
    m_position += std::max<sf_count_t>(got, 0);
    return got;
}

void InputAudio::rewind()
{
    // Only the read position resets; a converted song's temporary file is reused as it is.
    if (sf_seek(m_file, 0, SEEK_SET) != 0)
        throw Error(std::string("Could not read the audio again: ") + sf_strerror(m_file));
    m_position = 0;
}
