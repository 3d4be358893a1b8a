// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/StemAudio.h"
#include "audio/StemSource.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/// A stem played from its file: the reader thread (`StemStreamer`) decodes chunks of frames
/// ahead of the play position into a fixed ring of slots, and the real-time thread copies them
/// out without locking or waiting. Chunk k lives in slot k % kSlots; each slot carries the
/// index of the chunk it holds, set only once its samples are complete, and the reader checks
/// it again after copying, so a slot being refilled (after a seek back) reads as missing
/// rather than torn.
///
/// Memory is fixed by the ring (kSlots x kChunkFrames frames), whatever the song's length.
///
/// A stem still being written (its source counts `writtenFrames`) plays up to the last chunk
/// written whole and waits there (`readyEnd`), as for a slow disk but without playing silence.
class StreamedStem final : public StemAudio
{
public:
    static constexpr int kChunkFrames = 8192;
    /// Read-ahead: about six seconds at 44.1 kHz.
    static constexpr int kSlots = 32;

    /// `frameCount` is the length the loading pass read from the file; `name` is the file name
    /// used in errors. Main thread.
    StreamedStem(StemSourcePtr source, std::int64_t frameCount, QString name);

    int channelCount() const override { return m_channelCount; }
    std::int64_t frameCount() const override { return m_frameCount; }
    bool isReady(std::int64_t frame) const noexcept override;
    bool read(std::int64_t frame, int count, float* const* planes) const noexcept override;
    std::int64_t readyEnd() const noexcept override;

    /// Any thread. Whether chunk `chunk` is written whole (always, for a finished file); a chunk
    /// not yet written is not filled and does not fail the stem: it is awaited.
    bool isChunkWritten(std::int64_t chunk) const noexcept;

    /// Reader thread. Whether chunk `chunk` is in its slot (or is past the end, or the stem failed).
    bool hasChunk(std::int64_t chunk) const noexcept;
    /// Reader thread. Decodes chunk `chunk` into its slot. A read error, or a file that ends
    /// before the length it had when loaded, fails the stem: it plays silence from then on and
    /// `error` tells why.
    void fillChunk(std::int64_t chunk);
    /// The number of chunks of the stem.
    std::int64_t chunkCount() const { return (m_frameCount + kChunkFrames - 1) / kChunkFrames; }

    /// Any thread. Why the stem stopped playing, once it failed.
    std::optional<QString> error() const;
    bool hasFailed() const noexcept { return m_failed.load(std::memory_order_acquire); }

private:
    void fail(const QString& text);
    float* slotPlane(int slot, int channel) const
    {
        return m_samples.get()
            + (std::size_t(slot) * std::size_t(m_channelCount) + std::size_t(channel)) * kChunkFrames;
    }

    StemSourcePtr m_source;
    const std::atomic<std::int64_t>* m_written; // null for a finished file
    const int m_channelCount;
    const std::int64_t m_frameCount;
    const QString m_name;
    std::int64_t m_sourcePosition = 0; // reader's own
    std::vector<float> m_interleaved; // reader's own
    std::unique_ptr<float[]> m_samples;
    std::unique_ptr<std::atomic<std::int64_t>[]> m_slotChunk;
    std::atomic<bool> m_failed {false};
    mutable std::mutex m_errorMutex; // never taken by the real-time thread
    std::optional<QString> m_error;
};

using StreamedStemPtr = std::shared_ptr<StreamedStem>;
