// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemFile.h"

#include "audio/AudioEngineError.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>
#include <mutex>
#include <new>
#include <sndfile.h>
#include <vector>

namespace {
// libsndfile reports a failed open through one process-wide error slot; stems are opened from
// several threads at once, so the open and the reading of that slot happen together.
std::mutex g_openMutex;
} // namespace

StemFile::StemFile(const QUrl& url)
{
    const QString path = url.toLocalFile();
    // Checked before libsndfile is called, so a missing file gives fileNotFound rather than a
    // library message.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw AudioEngineError::fileNotFound(url);

    SF_INFO info {};
    {
        std::lock_guard lock(g_openMutex);
        m_file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        if (!m_file)
            throw AudioEngineError::platformError(QString::fromUtf8(sf_strerror(nullptr)));
    }
    // The constructor throws here, so the destructor will not run and the handle must be closed
    // first. A frame count above kMaxFrames is refused in the same way as no channels or no rate.
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0 || info.frames > kMaxFrames) {
        sf_close(m_file);
        throw AudioEngineError::unsupportedFormat();
    }
    m_channelCount = info.channels;
    m_frameCount = info.frames;
    m_sampleRate = double(info.samplerate);

    // The raw path is allowed only for WAV or WAVEX containers holding 16-bit PCM that is stored
    // little-endian, read on a little-endian host. The stored bytes are then already the int16
    // values in host order.
    const int container = info.format & SF_FORMAT_TYPEMASK;
    const int endian = info.format & SF_FORMAT_ENDMASK;
    m_hostOrderPcm16 = QSysInfo::ByteOrder == QSysInfo::LittleEndian
        && (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX)
        && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16
        && (endian == SF_ENDIAN_FILE || endian == SF_ENDIAN_LITTLE);
}

StemFile::~StemFile()
{
    sf_close(m_file);
}

void StemFile::seek(std::int64_t frame)
{
    if (sf_seek(m_file, frame, SEEK_SET) < 0)
        throw AudioEngineError::platformError(QString::fromUtf8(sf_strerror(m_file)));
}

std::int64_t StemFile::readInterleaved(float* out, std::int64_t frames)
{
    const sf_count_t read = sf_readf_float(m_file, out, frames);
    // A short read on its own only means the file has ended. It throws only when libsndfile
    // reports an error. A negative count is returned as 0.
    if (read < frames && sf_error(m_file) != SF_ERR_NO_ERROR)
        throw AudioEngineError::platformError(QString::fromUtf8(sf_strerror(m_file)));
    return std::max<sf_count_t>(read, 0);
}

std::int64_t StemFile::readRawPcm16(std::int16_t* out, std::int64_t frames)
{
    // sf_read_raw counts bytes. For stereo a frame is 4 bytes, so 1000 frames ask for 4000 bytes,
    // and the result is divided back into whole frames. A partial trailing frame is dropped.
    const sf_count_t frameBytes = sf_count_t(m_channelCount) * sf_count_t(sizeof(std::int16_t));
    const sf_count_t read = sf_read_raw(m_file, out, frames * frameBytes);
    if (read < frames * frameBytes && sf_error(m_file) != SF_ERR_NO_ERROR)
        throw AudioEngineError::platformError(QString::fromUtf8(sf_strerror(m_file)));
    return std::max<sf_count_t>(read, 0) / frameBytes;
}

// The whole stem is allocated at once; a failed allocation becomes unsupportedFormat. Only the raw
// path needs an int16 chunk. Mono float data is read straight into plane 0, and only multichannel
// float data needs an interleaved staging chunk.
DecodedStemPtr StemFile::readStemFile(const QUrl& url, const std::atomic<bool>* cancelled)
{
    StemFile file(url);
    const int channels = file.channelCount();

    std::shared_ptr<DecodedStem> stem;
    std::vector<float> chunk;
    std::vector<std::int16_t> rawChunk;
    constexpr std::int64_t kChunkFrames = 16384;
    const bool raw = file.isHostOrderPcm16();
    try {
        stem = std::make_shared<DecodedStem>(channels, file.frameCount(), file.sampleRate());
        if (raw)
            rawChunk.resize(std::size_t(kChunkFrames * channels));
        else if (channels > 1)
            chunk.resize(std::size_t(kChunkFrames * channels));
    } catch (const std::bad_alloc&) {
        throw AudioEngineError::unsupportedFormat();
    }

    std::int64_t done = 0;
    while (done < file.frameCount()) {
        // Checked once per chunk of 16384 frames, so a cancel takes effect after at most one more
        // chunk.
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return nullptr;
        const std::int64_t want = std::min(kChunkFrames, file.frameCount() - done);
        std::int64_t got;
        if (raw) {
            // The commonest stem format, converted here in the same pass that splits the
            // channels, exactly as libsndfile scales it (1/32768).
            got = file.readRawPcm16(rawChunk.data(), want);
            constexpr float kScale = 1.0f / 32768.0f;
            for (int c = 0; c < channels; ++c) {
                float* plane = stem->plane(c) + done;
                const std::int16_t* in = rawChunk.data() + c;
                for (std::int64_t i = 0; i < got; ++i)
                    plane[i] = float(in[i * channels]) * kScale;
            }
        } else if (channels == 1) {
            got = file.readInterleaved(stem->plane(0) + done, want);
        } else {
            got = file.readInterleaved(chunk.data(), want);
            for (int c = 0; c < channels; ++c) {
                float* plane = stem->plane(c) + done;
                const float* in = chunk.data() + c;
                for (std::int64_t i = 0; i < got; ++i)
                    plane[i] = in[i * channels];
            }
        }
        done += got;
        if (got < want)
            break; // the file ends before its header said: keep what is there
    }
    // The stem shrinks to the frames actually read. A file whose header claims more frames than it
    // holds yields a shorter stem rather than trailing silence.
    stem->truncate(done);
    return stem;
}
