// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/DecodedStem.h"
#include "audio/StemSource.h"

#include <QUrl>
#include <atomic>
#include <cstdint>

struct sf_private_tag;

/// A stem file opened for reading with libsndfile (WAV, AIFF, FLAC, Ogg and the other formats
/// it reads), samples delivered as 32-bit floats. Blocking; any thread, one thread at a time per
/// object.
class StemFile final : public StemSource
{
public:
    /// The longest stem handled: the largest frame count of one buffer.
    static constexpr std::int64_t kMaxFrames = 4294967295LL;

    /// Opens the file. Throws `AudioEngineError`: fileNotFound when nothing is at the path,
    /// platformError with libsndfile's message when it cannot be opened, unsupportedFormat when it
    /// has no channels or more than `kMaxFrames` frames.
    explicit StemFile(const QUrl& url);
    ~StemFile() override;
    StemFile(const StemFile&) = delete;
    StemFile& operator=(const StemFile&) = delete;

    int channelCount() const override { return m_channelCount; }
    std::int64_t frameCount() const override { return m_frameCount; }
    double sampleRate() const override { return m_sampleRate; }

    void seek(std::int64_t frame) override;
    std::int64_t read(float* out, std::int64_t frames) override { return readInterleaved(out, frames); }

    /// Reads up to `frames` interleaved frames into `out`; returns how many were read (fewer only
    /// at the end of the file). Throws `AudioEngineError::platformError` on a read error.
    std::int64_t readInterleaved(float* out, std::int64_t frames);

    /// Whether the samples are stored as 16-bit little-endian integers in the host's order, so
    /// that `readRawPcm16` may be used.
    bool isHostOrderPcm16() const { return m_hostOrderPcm16; }
    /// Reads up to `frames` interleaved frames of the stored 16-bit samples without converting
    /// them; as `readInterleaved` otherwise.
    std::int64_t readRawPcm16(std::int16_t* out, std::int64_t frames);

    /// Decodes the whole file into float planes at its own rate and channel count. Throws as the
    /// constructor and `readInterleaved` do, and unsupportedFormat when the memory for it cannot
    /// be had. Returns null when `cancelled` became true on the way. Any thread.
    static DecodedStemPtr readStemFile(const QUrl& url, const std::atomic<bool>* cancelled = nullptr);

private:
    sf_private_tag* m_file = nullptr;
    int m_channelCount = 0;
    std::int64_t m_frameCount = 0;
    double m_sampleRate = 0.0;
    bool m_hostOrderPcm16 = false;
};
