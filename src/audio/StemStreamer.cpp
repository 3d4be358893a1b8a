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

void StemStreamer::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

bool StemStreamer::isBuffered(const std::vector<StreamedStemPtr>& stems, std::int64_t position)
{
    const std::int64_t first = firstChunk(position);
    for (const StreamedStemPtr& stem : stems) {
        for (std::int64_t chunk = first; chunk < first + StreamedStem::kSlots; ++chunk) {
            if (!stem->hasChunk(chunk))
                return false;
        }
    }
    return true;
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
        for (std::int64_t ahead = 0; ahead < StreamedStem::kSlots && !moved; ++ahead) {
            for (const StreamedStemPtr& stem : stems) {
                if (!stem->hasChunk(first + ahead))
                    stem->fillChunk(first + ahead);
            }
            moved = firstChunk(m_position()) != first;
            std::lock_guard lock(m_mutex);
            moved = moved || m_stopping || m_woken;
        }
        if (moved)
            continue;
        std::unique_lock lock(m_mutex);
        m_filled.notify_all();
        m_wake.wait_for(lock, kLookInterval, [this] { return m_stopping || m_woken; });
    }
}
