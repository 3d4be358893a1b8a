// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StreamedStem.h"

#include "audio/AudioEngineError.h"

#include <algorithm>
#include <cstring>
#include <limits>

// Buffers are sized once here. m_interleaved holds one decoded chunk with its channels
// interleaved. m_samples holds kSlots chunks, stored slot by slot and then channel by channel, so
// stereo takes 32 x 2 x 8192 floats.
StreamedStem::StreamedStem(StemSourcePtr source, std::int64_t frameCount, QString name)
    : m_source(std::move(source))
    , m_written(m_source->writtenFrames())
    , m_channelCount(m_source->channelCount())
    , m_frameCount(frameCount)
    , m_name(std::move(name))
    , m_interleaved(std::size_t(kChunkFrames) * std::size_t(m_channelCount))
    , m_samples(std::make_unique<float[]>(std::size_t(kSlots) * std::size_t(m_channelCount) * kChunkFrames))
    , m_slotChunk(std::make_unique<std::atomic<std::int64_t>[]>(kSlots))
{
    // Each slot starts at -1, which equals no chunk index, so nothing reads as present until
    // fillChunk stores an index.
    for (int s = 0; s < kSlots; ++s)
        m_slotChunk[s].store(-1, std::memory_order_relaxed);
}

bool StreamedStem::hasChunk(std::int64_t chunk) const noexcept
{
    // Chunks outside the stem, and every chunk of a failed stem, count as present, so the reader
    // never tries to fill them.
    if (chunk < 0 || chunk >= chunkCount() || m_failed.load(std::memory_order_acquire))
        return true;
    return m_slotChunk[chunk % kSlots].load(std::memory_order_acquire) == chunk;
}

bool StreamedStem::isReady(std::int64_t frame) const noexcept
{
    // Frames past the end count as ready. Any other frame must lie before readyEnd and have its
    // chunk in its slot.
    return frame >= m_frameCount || (frame < readyEnd() && hasChunk(frame / kChunkFrames));
}

std::int64_t StreamedStem::readyEnd() const noexcept
{
    constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    if (!m_written || m_failed.load(std::memory_order_acquire))
        return kNever;
    const std::int64_t written = m_written->load(std::memory_order_acquire);
    if (written >= m_frameCount)
        return kNever;
    // Rounded down to a whole chunk. With 20000 frames written, 20000 / 8192 * 8192 = 16384, so
    // playback waits at the start of chunk 2, which is not yet written whole.
    return written / kChunkFrames * kChunkFrames;
}

bool StreamedStem::isChunkWritten(std::int64_t chunk) const noexcept
{
    if (!m_written)
        return true;
    // The last chunk may be short. With frameCount 10000, chunk 1 needs only 10000 frames written,
    // not 16384.
    const std::int64_t end = std::min<std::int64_t>((chunk + 1) * kChunkFrames, m_frameCount);
    return m_written->load(std::memory_order_acquire) >= end;
}

bool StreamedStem::read(std::int64_t frame, int count, float* const* planes) const noexcept
{
    bool complete = true;
    int done = 0;
    // Each pass takes the rest of the count or of the current chunk, whichever is less. Frame 8000
    // with count 500 copies 192 frames from chunk 0, then 308 frames from chunk 1.
    while (done < count) {
        const std::int64_t at = frame + done;
        const std::int64_t chunk = at / kChunkFrames;
        const int offset = int(at % kChunkFrames);
        const int n = std::min(count - done, kChunkFrames - offset);
        const int slot = int(chunk % kSlots);
        const bool present = m_slotChunk[slot].load(std::memory_order_acquire) == chunk;
        if (present) {
            for (int c = 0; c < m_channelCount; ++c)
                std::memcpy(planes[c] + done, slotPlane(slot, c) + offset, std::size_t(n) * sizeof(float));
            // Still the same chunk after the copy: the reader did not start refilling the slot
            // meanwhile, so the copy is whole.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        // The slot was missing, or it changed during the copy, so the span is zeroed. It counts as
        // complete only if the stem has failed.
        if (!present || m_slotChunk[slot].load(std::memory_order_relaxed) != chunk) {
            for (int c = 0; c < m_channelCount; ++c)
                std::memset(planes[c] + done, 0, std::size_t(n) * sizeof(float));
            complete = complete && m_failed.load(std::memory_order_relaxed);
        }
        done += n;
    }
    return complete;
}

void StreamedStem::fillChunk(std::int64_t chunk)
{
    // A chunk not yet written whole is skipped, not failed, so a later pass fills it.
    if (hasChunk(chunk) || !isChunkWritten(chunk))
        return;
    const std::int64_t first = chunk * kChunkFrames;
    const auto want = std::int64_t(std::min<std::int64_t>(kChunkFrames, m_frameCount - first));
    std::int64_t got = 0;
    try {
        // The source seeks only when it is not already at the chunk's start, so consecutive chunks
        // stream on without seeking.
        if (m_sourcePosition != first)
            m_source->seek(first);
        m_sourcePosition = first;
        while (got < want) {
            // A read may return fewer frames than asked, so the loop keeps reading until it has
            // the whole chunk or the source returns nothing.
            const std::int64_t n = m_source->read(m_interleaved.data() + got * m_channelCount, want - got);
            if (n <= 0)
                break;
            got += n;
        }
        m_sourcePosition += got;
    } catch (const AudioEngineError& error) {
        // After an error the source position is unknown, so -1 forces a seek before any later
        // read.
        m_sourcePosition = -1;
        fail(QStringLiteral("Could not read \u201C%1\u201D: %2").arg(m_name, error.description()));
        return;
    }
    if (got < want) {
        fail(QStringLiteral("Could not read \u201C%1\u201D: the file is shorter than when it was loaded")
                 .arg(m_name));
        return;
    }

    const int slot = int(chunk % kSlots);
    // Marked empty before its samples change, so a reader on the real-time thread either sees
    // the old chunk whole or nothing.
    m_slotChunk[slot].store(-1, std::memory_order_relaxed);
    // This fence keeps the -1 ahead of the sample writes, so a copy in read that overlaps the
    // refill finds the index changed.
    std::atomic_thread_fence(std::memory_order_release);
    for (int c = 0; c < m_channelCount; ++c) {
        float* plane = slotPlane(slot, c);
        const float* in = m_interleaved.data() + c;
        for (std::int64_t i = 0; i < want; ++i)
            plane[i] = in[i * m_channelCount];
    }
    // The index is set only after every sample is written, so a reader that sees it also sees the
    // samples.
    m_slotChunk[slot].store(chunk, std::memory_order_release);
}

void StreamedStem::fail(const QString& text)
{
    {
        std::lock_guard lock(m_errorMutex);
        // Only the first error is kept.
        if (m_error)
            return;
        m_error = text;
    }
    // The flag is set after the text is stored and outside the lock, so the real-time thread
    // checks it without locking.
    m_failed.store(true, std::memory_order_release);
}

std::optional<QString> StreamedStem::error() const
{
    std::lock_guard lock(m_errorMutex);
    return m_error;
}
