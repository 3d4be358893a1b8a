// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/StemSource.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

/// A stem that a separation is still writing: a WAV file of 16- or 24-bit PCM whose header is
/// completed only when the writer is done. The header is read once for the format and where the
/// samples start; how many frames there are is never taken from it nor from the file's size,
/// only from what the writer announced (`setWrittenFrames`), and nothing past that is read.
/// The file stays open, so reading goes on after the writer renamed it into place or removed
/// it. Blocking; any thread, one thread at a time per object (`writtenFrames` on any thread).
class GrowingWavSource final : public StemSource
{
public:
    /// Opens `path`, to be `totalFrames` long once written, of which `writtenFrames` are there.
    /// Throws `AudioEngineError`: fileNotFound, platformError (the system's reason),
    /// unsupportedFormat (not a WAV file of 16- or 24-bit PCM).
    GrowingWavSource(const QString& path, std::int64_t writtenFrames, std::int64_t totalFrames);
    ~GrowingWavSource() override;
    GrowingWavSource(const GrowingWavSource&) = delete;
    GrowingWavSource& operator=(const GrowingWavSource&) = delete;

    int channelCount() const override { return m_channels; }
    double sampleRate() const override { return m_sampleRate; }
    std::int64_t frameCount() const override { return m_totalFrames; }
    const std::atomic<std::int64_t>* writtenFrames() const noexcept override { return m_written.get(); }

    /// Any thread. More frames are written (a smaller count than before is ignored; more than
    /// the total is taken as the total).
    void setWrittenFrames(std::int64_t frames);

    void seek(std::int64_t frame) override;
    /// Reads from the read position up to the frames written; fewer (or none) beyond them.
    std::int64_t read(float* out, std::int64_t frames) override;

private:
    int m_fd = -1;
    QString m_name;
    int m_channels = 0;
    int m_bytesPerSample = 0;
    double m_sampleRate = 0.0;
    std::int64_t m_dataOffset = 0;
    std::int64_t m_totalFrames = 0;
    std::int64_t m_position = 0;
    std::shared_ptr<std::atomic<std::int64_t>> m_written;
    std::vector<unsigned char> m_bytes;
};

using GrowingWavSourcePtr = std::shared_ptr<GrowingWavSource>;
