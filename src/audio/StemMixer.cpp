// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemMixer.h"

#include "audio/VectorMath.h"

#include <algorithm>
#include <cstring>
#include <memory>

struct StemMixer::StemSet
{
    struct Slot
    {
        DecodedStemPtr audio;
        std::atomic<float> target {1.0f};
        float current = 1.0f; // renderer's own: the gain the last block ended on
    };

    explicit StemSet(std::vector<Stem> stems)
        : count(int(stems.size()))
        , slots(std::make_unique<Slot[]>(stems.size()))
    {
        for (int i = 0; i < count; ++i) {
            slots[i].audio = std::move(stems[std::size_t(i)].audio);
            slots[i].target.store(stems[std::size_t(i)].gain, std::memory_order_relaxed);
            slots[i].current = stems[std::size_t(i)].gain;
        }
    }

    const int count;
    const std::unique_ptr<Slot[]> slots;
};

namespace {
constexpr std::uint64_t kPlayingBit = 1;
} // namespace

StemMixer::StemMixer() = default;

StemMixer::~StemMixer()
{
    clearWhileStopped();
}

void StemMixer::setStems(std::vector<Stem> stems)
{
    collectGarbage();
    auto* set = new StemSet(std::move(stems));
    // A set the renderer has not taken yet was never seen by it and can go at once.
    delete m_pending.exchange(set, std::memory_order_acq_rel);
    m_published = set;
}

void StemMixer::clearWhileStopped()
{
    delete m_pending.exchange(nullptr, std::memory_order_acq_rel);
    delete m_retired.exchange(nullptr, std::memory_order_acq_rel);
    delete m_active;
    m_active = nullptr;
    m_published = nullptr;
}

void StemMixer::collectGarbage()
{
    delete m_retired.exchange(nullptr, std::memory_order_acq_rel);
}

void StemMixer::setGain(int index, float gain)
{
    if (m_published && index >= 0 && index < m_published->count)
        m_published->slots[index].target.store(gain, std::memory_order_relaxed);
}

void StemMixer::setPlaying(bool playing)
{
    if (playing)
        m_request.fetch_or(kPlayingBit, std::memory_order_acq_rel);
    else
        m_request.fetch_and(~kPlayingBit, std::memory_order_acq_rel);
}

bool StemMixer::isPlaying() const
{
    return m_request.load(std::memory_order_acquire) & kPlayingBit;
}

void StemMixer::seek(std::int64_t frame)
{
    const std::uint64_t encoded = (std::uint64_t(std::max<std::int64_t>(frame, 0)) + 1) << 1;
    std::uint64_t request = m_request.load(std::memory_order_acquire);
    while (!m_request.compare_exchange_weak(
        request, encoded | (request & kPlayingBit), std::memory_order_acq_rel, std::memory_order_acquire)) { }
}

std::int64_t StemMixer::position() const
{
    const std::uint64_t request = m_request.load(std::memory_order_acquire);
    if (request >> 1)
        return std::int64_t((request >> 1) - 1);
    return m_position.load(std::memory_order_acquire);
}

void StemMixer::adoptPendingSet() noexcept
{
    // The old set needs somewhere to go; until the main thread has emptied the slot the
    // renderer keeps playing the set it has.
    if (m_retired.load(std::memory_order_acquire) != nullptr)
        return;
    StemSet* next = m_pending.exchange(nullptr, std::memory_order_acq_rel);
    if (!next)
        return;
    if (m_active) {
        const int shared = std::min(next->count, m_active->count);
        for (int i = 0; i < shared; ++i) {
            if (next->slots[i].audio.get() == m_active->slots[i].audio.get())
                next->slots[i].current = m_active->slots[i].current;
        }
        m_retired.store(m_active, std::memory_order_release);
    }
    m_active = next;
}

bool StemMixer::takeTransportRequest() noexcept
{
    // The position is stored before the seek is cleared, so a reader that no longer sees the
    // seek sees where it went.
    std::uint64_t request = m_request.load(std::memory_order_acquire);
    while (request >> 1) {
        m_position.store(std::int64_t((request >> 1) - 1), std::memory_order_relaxed);
        if (m_request.compare_exchange_weak(
                request, request & kPlayingBit, std::memory_order_acq_rel, std::memory_order_acquire)) {
            request &= kPlayingBit;
        }
    }
    return request & kPlayingBit;
}

void StemMixer::render(float* const* out, int channelCount, int frameCount) noexcept
{
    adoptPendingSet();
    const bool playing = takeTransportRequest();
    for (int c = 0; c < channelCount; ++c)
        std::memset(out[c], 0, std::size_t(frameCount) * sizeof(float));
    if (frameCount <= 0 || channelCount <= 0)
        return;

    StemSet* set = m_active;
    if (!playing) {
        // Nothing sounds, so the next block may start right at the target gains.
        for (int i = 0; set && i < set->count; ++i)
            set->slots[i].current = set->slots[i].target.load(std::memory_order_relaxed);
        return;
    }

    const std::int64_t position = m_position.load(std::memory_order_relaxed);
    for (int i = 0; set && i < set->count; ++i) {
        StemSet::Slot& slot = set->slots[i];
        const float from = slot.current;
        const float to = slot.target.load(std::memory_order_relaxed);
        slot.current = to;
        const DecodedStem& stem = *slot.audio;
        if (position >= stem.frameCount() || (from == 0.0f && to == 0.0f))
            continue;
        const auto count = std::size_t(std::min<std::int64_t>(frameCount, stem.frameCount() - position));

        auto add = [&](const float* plane, float scale, float* target) {
            if (from == to)
                VectorMath::multiplyAdd(plane + position, to * scale, target, count);
            else
                VectorMath::rampedMultiplyAdd(
                    plane + position, from * scale, to * scale, std::size_t(frameCount), target, count);
        };
        const int stemChannels = stem.channelCount();
        if (stemChannels == 1) {
            for (int c = 0; c < channelCount; ++c)
                add(stem.plane(0), 1.0f, out[c]);
        } else if (channelCount == 1) {
            for (int k = 0; k < stemChannels; ++k)
                add(stem.plane(k), 1.0f / float(stemChannels), out[0]);
        } else {
            for (int c = 0; c < std::min(stemChannels, channelCount); ++c)
                add(stem.plane(c), 1.0f, out[c]);
        }
    }
    m_position.store(position + frameCount, std::memory_order_release);
}
