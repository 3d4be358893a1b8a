// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

/// A fixed ring of preallocated slots handed from one producer thread to one consumer thread
/// without locks: the producer fills the slot at `back()` and publishes it with `push()`; the
/// consumer reads `front()` and gives it back with `pop()`. Neither side allocates or waits.
template<typename Slot> class SpscChunkQueue
{
public:
    /// Allocates `capacity` slots, each made by `make(slot)`; any thread, before use.
    template<typename Init>
    SpscChunkQueue(int capacity, Init&& init)
        : m_capacity(capacity)
        , m_slots(std::make_unique<Slot[]>(std::size_t(capacity)))
    {
        for (int i = 0; i < capacity; ++i)
            init(m_slots[std::size_t(i)]);
    }

    int capacity() const { return m_capacity; }

    /// Producer. The slot to fill next, or nullptr when every slot is taken.
    Slot* back()
    {
        const auto write = m_write.load(std::memory_order_relaxed);
        if (write - m_read.load(std::memory_order_acquire) >= std::uint64_t(m_capacity))
            return nullptr;
        return &m_slots[std::size_t(write % std::uint64_t(m_capacity))];
    }
    /// Producer. Publishes the slot returned by `back()`.
    void push() { m_write.fetch_add(1, std::memory_order_release); }

    /// Consumer. The oldest published slot, or nullptr when there is none.
    Slot* front()
    {
        const auto read = m_read.load(std::memory_order_relaxed);
        if (read == m_write.load(std::memory_order_acquire))
            return nullptr;
        return &m_slots[std::size_t(read % std::uint64_t(m_capacity))];
    }
    /// Consumer. Gives the slot returned by `front()` back to the producer.
    void pop() { m_read.fetch_add(1, std::memory_order_release); }

    /// Any thread. Published slots not yet popped (a snapshot).
    int size() const
    {
        return int(m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire));
    }

private:
    const int m_capacity;
    std::unique_ptr<Slot[]> m_slots;
    // Apart, so the two threads do not share a cache line.
    alignas(64) std::atomic<std::uint64_t> m_write {0};
    alignas(64) std::atomic<std::uint64_t> m_read {0};
};
