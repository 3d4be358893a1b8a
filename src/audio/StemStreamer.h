// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/StreamedStem.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/// The reader thread of streamed playback: keeps every stem's cache filled from the play
/// position onwards, nearest chunks first and across all stems before going further ahead, so
/// that after a seek the first block of every stem is there soonest.
///
/// Started by the constructor, stopped by the destructor. The public calls are for the main
/// thread.
class StemStreamer
{
public:
    /// `position` is asked, on the reader thread, for the frame playback reads next.
    explicit StemStreamer(std::function<std::int64_t()> position);
    ~StemStreamer();
    StemStreamer(const StemStreamer&) = delete;
    StemStreamer& operator=(const StemStreamer&) = delete;

    /// Replaces the stems kept filled.
    void setStems(std::vector<StreamedStemPtr> stems);
    /// Wakes the reader at once, after a seek, rather than at its next look.
    void wake();
    /// Playback wraps from `end` back to `start` (frames; an empty range: no loop): the
    /// read-ahead follows it round, so the loop's start is there when the wrap comes.
    void setLoop(std::int64_t start, std::int64_t end);
    /// Blocks until every stem holds the whole read-ahead from the play position (or the rest
    /// of the stem, or failed), at most `timeoutMs`. Returns whether it got there. For drivers
    /// that render by hand and must not hear a gap.
    bool waitUntilBuffered(int timeoutMs);

private:
    void run();
    // The first chunk missing from the read-ahead at `position`, nearest first, else false.
    bool isBuffered(const std::vector<StreamedStemPtr>& stems, std::int64_t position) const;

    std::function<std::int64_t()> m_position;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_filled;
    std::vector<StreamedStemPtr> m_stems;
    bool m_stopping = false;
    bool m_woken = false;
    std::atomic<std::int64_t> m_loopStart {0};
    std::atomic<std::int64_t> m_loopEnd {0};
    std::thread m_thread;
};
