// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/GrowingWavSource.h"

#include "audio/AudioEngineError.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Format tags from the fmt chunk: integer PCM is the only one accepted, and the extensible tag is
// replaced by the one at the start of its subformat GUID.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Chunks before the samples are small; a header that runs on longer is not ours.
constexpr std::int64_t kMaxHeaderBytes = 1 << 16;

// Little-endian 32-bit value from four bytes, with no alignment needed; e.g. bytes 10 00 00 00
// give 16.
std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}

std::uint16_t le16(const unsigned char* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Reads exactly `size` bytes at `offset`, or fewer only at the end of the file.
std::int64_t readAt(int fd, void* to, std::size_t size, std::int64_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, static_cast<char*>(to) + done, size - done, off_t(offset + done));
        // An interrupted call is retried rather than reported as an error.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw AudioEngineError::platformError(systemReason(errno));
        // Zero means end of file: the count read so far is returned short instead of waiting for
        // more.
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return std::int64_t(done);
}

} // namespace

GrowingWavSource::GrowingWavSource(const QString& path, std::int64_t writtenFrames, std::int64_t totalFrames)
    : m_name(QFileInfo(path).fileName())
    , m_totalFrames(std::max<std::int64_t>(totalFrames, 0))
    , m_written(std::make_shared<std::atomic<std::int64_t>>(0))
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so the fstat check below can
    // refuse it; O_NOFOLLOW makes the open fail on a symbolic link as the last path component.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (m_fd < 0) {
        if (errno == ENOENT)
            throw AudioEngineError::fileNotFound(QUrl::fromLocalFile(path));
        throw AudioEngineError::platformError(systemReason(errno));
    }
    struct stat info
    {
    };
    // Only a regular file: a FIFO or a device named by the peer would block or never end.
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(m_fd);
        throw AudioEngineError::unsupportedFormat();
    }

    // RIFF header, then chunks until "data"; "fmt " must come before it.
    unsigned char head[12];
    bool haveFormat = false;
    try {
        // Bytes 4 to 7, the RIFF size, are not checked, because a writer still at work may not
        // have filled them in.
        if (readAt(m_fd, head, sizeof head, 0) != 12 || std::memcmp(head, "RIFF", 4) != 0
            || std::memcmp(head + 8, "WAVE", 4) != 0)
            throw AudioEngineError::unsupportedFormat();
        std::int64_t at = 12;
        for (;;) {
            unsigned char chunk[8];
            // The offset cap ends the walk once chunk sizes carry it far from the start; e.g. a
            // size of 100000 moves `at` past 65536, and the next pass throws.
            if (at > kMaxHeaderBytes || readAt(m_fd, chunk, sizeof chunk, at) != 8)
                throw AudioEngineError::unsupportedFormat();
            const std::uint32_t size = le32(chunk + 4);
            if (std::memcmp(chunk, "data", 4) == 0) {
                // The data chunk's own size is ignored, since it may still be unwritten; only
                // where the samples begin is kept. The walk stops here, so a fmt chunk after data
                // is never seen.
                m_dataOffset = at + 8;
                break;
            }
            if (std::memcmp(chunk, "fmt ", 4) == 0) {
                // At most 40 bytes are read whatever the chunk's size, and zero-filling leaves the
                // GUID bytes at zero when the chunk is shorter.
                unsigned char format[40] {};
                if (size < 16
                    || readAt(m_fd, format, std::min<std::size_t>(size, sizeof format), at + 8) < 16)
                    throw AudioEngineError::unsupportedFormat();
                std::uint16_t tag = le16(format);
                // The extensible form names the real format in the first two bytes of its GUID.
                if (tag == kFormatExtensible && size >= 40)
                    tag = le16(format + 24);
                // Standard fmt layout: channels at 2, rate at 4, block align at 12, bits per
                // sample at 14.
                m_channels = le16(format + 2);
                m_sampleRate = double(le32(format + 4));
                const int bits = le16(format + 14);
                m_bytesPerSample = bits / 8;
                // The block align must equal one frame; e.g. stereo 24-bit needs 2 × 3 = 6.
                if (tag != kFormatPcm || (bits != 16 && bits != 24) || m_channels < 1 || m_channels > 64
                    || m_sampleRate <= 0.0 || le16(format + 12) != m_channels * m_bytesPerSample)
                    throw AudioEngineError::unsupportedFormat();
                haveFormat = true;
            }
            // Chunks are padded to an even length; e.g. a 27-byte chunk at 36 moves `at` to 36 + 8
            // + 27 + 1 = 72.
            at += 8 + std::int64_t(size) + (size & 1);
        }
    } catch (...) {
        ::close(m_fd);
        // The descriptor is closed before rethrowing, because the destructor does not run when a
        // constructor throws.
        throw;
    }
    if (!haveFormat) {
        ::close(m_fd);
        throw AudioEngineError::unsupportedFormat();
    }
    // Called last, after m_totalFrames is set, because it clamps against it; m_written starts at
    // 0, so the count only rises from there.
    setWrittenFrames(writtenFrames);
}

GrowingWavSource::~GrowingWavSource()
{
    ::close(m_fd);
}

void GrowingWavSource::setWrittenFrames(std::int64_t frames)
{
    // The count is clamped first; e.g. 500 with a total of 400 stores 400, and a negative count
    // becomes 0, which raises nothing.
    frames = std::clamp<std::int64_t>(frames, 0, m_totalFrames);
    std::int64_t now = m_written->load(std::memory_order_relaxed);
    // The count is only ever raised: a failed exchange reloads `now`, and the loop ends once
    // another thread has stored as much or more. The release store pairs with the acquire load in
    // read.
    while (frames > now && !m_written->compare_exchange_weak(now, frames, std::memory_order_release)) { }
}

void GrowingWavSource::seek(std::int64_t frame)
{
    // Clamped to the total, not to the frames written, so a position past them makes read return 0
    // until more frames are announced.
    m_position = std::clamp<std::int64_t>(frame, 0, m_totalFrames);
}

std::int64_t GrowingWavSource::read(float* out, std::int64_t frames)
{
    const std::int64_t written = m_written->load(std::memory_order_acquire);
    // Frames available from the position; e.g. written 1000, position 900 and 256 asked give 100,
    // and a position beyond written gives 0.
    const std::int64_t count
        = std::clamp<std::int64_t>(written - m_position, 0, std::max<std::int64_t>(frames, 0));
    if (count == 0)
        return 0;
    const std::size_t frameBytes = std::size_t(m_channels) * std::size_t(m_bytesPerSample);
    // The byte buffer is kept between calls and only resized, so repeated reads of the same size
    // do not allocate again.
    m_bytes.resize(std::size_t(count) * frameBytes);
    const std::int64_t got
        = readAt(m_fd, m_bytes.data(), m_bytes.size(), m_dataOffset + m_position * std::int64_t(frameBytes));
    // Announced but not in the file: the writer went wrong; the caller sees a short read.
    const std::int64_t whole = got / std::int64_t(frameBytes);
    // A trailing partial frame is dropped; e.g. 20 bytes in 6-byte frames give 3 frames, and the
    // position moves by those only.
    const std::size_t samples = std::size_t(whole) * std::size_t(m_channels);
    const unsigned char* in = m_bytes.data();
    // As libsndfile reads them, so a stem sounds the same before and after it is finished.
    if (m_bytesPerSample == 2) {
        // For 16-bit samples, bytes 00 80 give -32768, scaled to -1.0, so the range maps onto [-1,
        // 1).
        for (std::size_t i = 0; i < samples; ++i, in += 2)
            out[i] = float(std::int16_t(le16(in))) / 32768.0f;
    } else {
        for (std::size_t i = 0; i < samples; ++i, in += 3) {
            // Each 24-bit sample goes into the top three bytes of an int32, so one scale by 2^31
            // serves; e.g. bytes 00 00 80 give -2^31, which is -1.0.
            const std::int32_t value = std::int32_t(
                std::uint32_t(in[0]) << 8 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[2]) << 24);
            out[i] = float(value) * (1.0f / 2147483648.0f);
        }
    }
    // The position advances by whole frames only.
    m_position += whole;
    return whole;
}
