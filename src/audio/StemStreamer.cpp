// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemStreamer.h"

#include <chrono>

namespace {
// How often the reader looks at the play position when nothing wakes it: well under the
// read-ahead, so the cache is topped up long before it runs dry.
constexpr auto kLookInterval = std::chrono::milliseconds(20);

std::int64_t firstChunk(std::int64_t position)
{
    return std::max<std::int64_t>(position, 0) / StreamedStem::kChunkFrames;
}

// The chunk played `ahead` chunks after `first`, going round the loop [start, end) when
// playback is inside it or before it.
std::int64_t chunkAhead(std::int64_t first, std::int64_t ahead, std::int64_t start, std::int64_t end)
{
    const std::int64_t chunk = first + ahead;
    if (end <= start)
        return chunk;
    const std::int64_t last = (end - 1) / StreamedStem::kChunkFrames;
    const std::int64_t loopFirst = start / StreamedStem::kChunkFrames;
    if (first > last || chunk <= last)
        return chunk;
    return loopFirst + (chunk - last - 1) % (last - loopFirst + 1);
}

// Calls visit(chunk) for the chunks wanted next from `first`, nearest first, until it returns
// false. Chunk k lives in slot k % kSlots, so each slot is visited once: round a long loop, a
// chunk wanted later must not push out one wanted sooner.
template<typename Visit>
void forEachChunkAhead(std::int64_t first, std::int64_t loopStart, std::int64_t loopEnd, Visit visit)
{
    std::uint64_t slotsTaken = 0;
    for (std::int64_t ahead = 0; ahead < StreamedStem::kSlots; ++ahead) {
        const std::int64_t chunk = chunkAhead(first, ahead, loopStart, loopEnd);
        const std::uint64_t slot = std::uint64_t(1) << (chunk % StreamedStem::kSlots);
        if (slotsTaken & slot)
            continue;
        slotsTaken |= slot;
        if (!visit(chunk))
            return;
    }
}
} // namespace

StemStreamer::StemStreamer(std::function<std::int64_t()> position)
    : m_position(std::move(position))
    , m_thread([this] { run(); })
{
}

StemStreamer::~StemStreamer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void StemStreamer::setStems(std::vector<StreamedStemPtr> stems)
{
    {
        std::lock_guard lock(m_mutex);
        m_stems.swap(stems);
        m_woken = true;
    }
    m_wake.notify_all();
    // The stems let go of are freed here, on the main thread, as `stems` goes.
}

void StemStreamer::setLoop(std::int64_t start, std::int64_t end)
{
    m_loopStart.store(start, std::memory_order_relaxed);
    m_loopEnd.store(end, std::memory_order_relaxed);
    wake();
}

void StemStreamer::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

bool StemStreamer::isBuffered(const std::vector<StreamedStemPtr>& stems, std::int64_t position) const
{
    bool buffered = true;
    forEachChunkAhead(firstChunk(position), m_loopStart.load(std::memory_order_relaxed),
        m_loopEnd.load(std::memory_order_relaxed), [&](std::int64_t chunk) {
            // A chunk still being separated is not the disk's to deliver.
            for (const StreamedStemPtr& stem : stems)
                buffered = buffered && (stem->hasChunk(chunk) || !stem->isChunkWritten(chunk));
            return buffered;
        });
    return buffered;
}

bool StemStreamer::waitUntilBuffered(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_filled.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [this] { return isBuffered(m_stems, m_position()); });
}

void StemStreamer::run()
{
    std::vector<StreamedStemPtr> stems;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_stopping)
                break;
            stems = m_stems;
            m_woken = false;
        }
        // Nearest chunks first, across every stem; a seek (the first chunk moved) starts over.
        const std::int64_t first = firstChunk(m_position());
        bool moved = false;
        forEachChunkAhead(first, m_loopStart.load(std::memory_order_relaxed),
            m_loopEnd.load(std::memory_order_relaxed), [&](std::int64_t chunk) {
                for (const StreamedStemPtr& stem : stems) {
                    if (!stem->hasChunk(chunk))
                        stem->fillChunk(chunk);
                }
                moved = firstChunk(m_position()) != first;
                std::lock_guard lock(m_mutex);
                moved = moved || m_stopping || m_woken;
                return !moved;
            });
        if (moved)
            continue;
        std::unique_lock lock(m_mutex);
        m_filled.notify_all();
        m_wake.wait_for(lock, kLookInterval, [this] { return m_stopping || m_woken; });
    }
}
