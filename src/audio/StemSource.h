// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>
#include <atomic>
#include <cstdint>
#include <memory>

/// A stem's audio read in blocks from any position: a file, one stream of a file that holds
/// several, or another source converted to a different rate. Blocking; any thread, one thread
/// at a time per object.
class StemSource
{
public:
    virtual ~StemSource() = default;

    virtual int channelCount() const = 0;
    virtual double sampleRate() const = 0;
    /// The length the source announces; reading may end before it when the file is damaged.
    virtual std::int64_t frameCount() const = 0;
    /// Whether `frameCount` is the length to the frame (from a header) rather than an estimate
    /// (from a container's duration); the loading pass reads an estimated source to its end.
    virtual bool isLengthExact() const { return true; }
    /// For a file still being written: the frames in it so far (growing up to `frameCount`),
    /// readable from any thread without locking. Null for a finished file.
    virtual const std::atomic<std::int64_t>* writtenFrames() const noexcept { return nullptr; }

    /// Moves the read position to `frame`. Throws `AudioEngineError::platformError`.
    virtual void seek(std::int64_t frame) = 0;
    /// Reads up to `frames` interleaved frames into `out` from the read position and advances
    /// it; returns how many were read (fewer only at the end). Throws
    /// `AudioEngineError::platformError` on a read error.
    virtual std::int64_t read(float* out, std::int64_t frames) = 0;

    /// Opens a stem file with the reader that handles its format: libsndfile, or FFmpeg for what
    /// libsndfile cannot read. Throws `AudioEngineError`: fileNotFound, platformError
    /// (libsndfile's message when neither can read it), unsupportedFormat.
    static std::shared_ptr<StemSource> open(const QUrl& url);
};

using StemSourcePtr = std::shared_ptr<StemSource>;
