// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemMixer.h"

#include "audio/DecodedStem.h"
#include "audio/VectorMath.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

// One stem set as the renderer plays it. The main thread builds it and hands it over through
// m_pending; the renderer owns it as m_active and passes it back through m_retired for the main
// thread to delete.
struct StemMixer::StemSet
{
    struct Slot
    {
        StemAudioPtr audio;
        // Written by the main thread in setGain and read by the renderer at each block, hence
        // atomic.
        std::atomic<float> target {1.0f};
        float current = 1.0f; // renderer's own: the gain the last block ended on
    };

    // Both the target and the current gain start at the stem's given gain, so the first block
    // plays at that gain without a ramp.
    explicit StemSet(std::vector<Stem> stems)
        : count(int(stems.size()))
        , slots(std::make_unique<Slot[]>(stems.size()))
    {
        int widest = 0;
        for (int i = 0; i < count; ++i) {
            slots[i].audio = std::move(stems[std::size_t(i)].audio);
            slots[i].target.store(stems[std::size_t(i)].gain, std::memory_order_relaxed);
            slots[i].current = stems[std::size_t(i)].gain;
            // Only streamed stems are read through scratch, so a set whose stems are all decoded
            // gets no scratch planes.
            if (!slots[i].audio->decoded())
                widest = std::max(widest, slots[i].audio->channelCount());
        }
        // Streamed stems are copied out of their caches into these planes, a piece at a time.
        scratch.resize(std::size_t(widest) * kScratchFrames);
        for (int c = 0; c < widest; ++c)
            scratchPlanes.push_back(scratch.data() + std::size_t(c) * kScratchFrames);
    }

    // The longest piece a streamed stem is read in: a 5000-frame block is read as 2048, 2048 and
    // 904 frames.
    static constexpr int kScratchFrames = 2048;
    const int count;
    const std::unique_ptr<Slot[]> slots;
    std::vector<float> scratch;
    std::vector<float*> scratchPlanes;
};

namespace {
// Bit 0 of m_request; the bits above it carry a pending seek.
constexpr std::uint64_t kPlayingBit = 1;
// Channels of one stem that are mixed; more than any stem file has in practice.
constexpr int kMaxChannels = 64;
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
    // setGain writes into this newest set even before the renderer adopts it, so gains set in
    // between are not lost.
    m_published = set;
}

void StemMixer::clearWhileStopped()
{
    delete m_pending.exchange(nullptr, std::memory_order_acq_rel);
    delete m_retired.exchange(nullptr, std::memory_order_acq_rel);
    // m_active belongs to the renderer, so it is deleted here directly and only while no output
    // renders.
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
    // A null m_published, before any setStems or after clearWhileStopped, ignores every gain.
    if (m_published && index >= 0 && index < m_published->count)
        m_published->slots[index].target.store(gain, std::memory_order_relaxed);
}

void StemMixer::setPlaying(bool playing)
{
    // fetch_or and fetch_and change only bit 0 and leave a pending seek as it is.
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
    // Frame + 1, shifted past the playing bit, so that 0 means no seek: frame 0 gives 2 and frame
    // 100 gives 202. Negative frames become frame 0.
    const std::uint64_t encoded = (std::uint64_t(std::max<std::int64_t>(frame, 0)) + 1) << 1;
    std::uint64_t request = m_request.load(std::memory_order_acquire);
    // Retries until the seek is stored with whatever playing bit is current; a seek the renderer
    // has not taken yet is replaced.
    while (!m_request.compare_exchange_weak(
        request, encoded | (request & kPlayingBit), std::memory_order_acq_rel, std::memory_order_acquire)) { }
}

std::int64_t StemMixer::position() const
{
    const std::uint64_t request = m_request.load(std::memory_order_acquire);
    // A pending seek of 202 shifts to 101 and gives frame 100.
    if (request >> 1)
        return std::int64_t((request >> 1) - 1);
    return m_position.load(std::memory_order_acquire);
}

bool StemMixer::adoptPendingSet() noexcept
{
    // The old set needs somewhere to go; until the main thread has emptied the slot the
    // renderer keeps playing the set it has.
    if (m_retired.load(std::memory_order_acquire) != nullptr)
        return false;
    StemSet* next = m_pending.exchange(nullptr, std::memory_order_acq_rel);
    if (!next)
        return false;
    // A stem whose audio is the same object at the same index continues from the gain its last
    // block ended on, so a new set does not jump its gain.
    if (m_active) {
        const int shared = std::min(next->count, m_active->count);
        for (int i = 0; i < shared; ++i) {
            if (next->slots[i].audio.get() == m_active->slots[i].audio.get())
                next->slots[i].current = m_active->slots[i].current;
        }
        // The old set is only deleted by the main thread, since render never frees.
        m_retired.store(m_active, std::memory_order_release);
    }
    m_active = next;
    return true;
}

bool StemMixer::takeTransportRequest(bool* seeked) noexcept
{
    // The position is stored before the seek is cleared, so a reader that no longer sees the
    // seek sees where it went.
    std::uint64_t request = m_request.load(std::memory_order_acquire);
    // A failed compare-exchange reloads `request`, which may hold a newer seek; its position is
    // stored again before the next try.
    while (request >> 1) {
        m_position.store(std::int64_t((request >> 1) - 1), std::memory_order_relaxed);
        if (m_request.compare_exchange_weak(
                request, request & kPlayingBit, std::memory_order_acq_rel, std::memory_order_acquire)) {
            // On success only the playing bit remains, which ends the loop.
            request &= kPlayingBit;
            *seeked = true;
        }
    }
    return request & kPlayingBit;
}

bool StemMixer::stemsReadyAt(std::int64_t position) const noexcept
{
    for (int i = 0; m_active && i < m_active->count; ++i) {
        if (!m_active->slots[i].audio->isReady(position))
            return false;
    }
    return true;
}

std::int64_t StemMixer::readyEnd() const noexcept
{
    // With no active set the end is the int64 maximum, so nothing limits the block.
    std::int64_t end = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; m_active && i < m_active->count; ++i)
        end = std::min(end, m_active->slots[i].audio->readyEnd());
    return end;
}

void StemMixer::render(float* const* out, int channelCount, int blockFrames) noexcept
{
    bool seeked = false;
    // A new set holds the counter until every stem is ready at the position.
    if (adoptPendingSet())
        m_waitingForStems = true;
    const bool playing = takeTransportRequest(&seeked);
    m_waitingForStems = m_waitingForStems || seeked;
    // The output is cleared before any return, so every early exit leaves silence.
    for (int c = 0; c < channelCount; ++c)
        std::memset(out[c], 0, std::size_t(blockFrames) * sizeof(float));
    if (blockFrames <= 0 || channelCount <= 0)
        return;

    StemSet* set = m_active;
    const std::int64_t position = m_position.load(std::memory_order_relaxed);
    // Never past what is separated: the block ends there, and the next ones hold at it.
    const std::int64_t ready = readyEnd();
    const bool waitingForSeparation = playing && position >= ready;
    m_waitingForSeparation.store(waitingForSeparation, std::memory_order_relaxed);
    if (waitingForSeparation)
        m_waitingForStems = true; // and, once written, until it is read in
    else if (playing && m_waitingForStems)
        m_waitingForStems = !stemsReadyAt(position);
    // With 512-frame blocks, ready at 1000 and the position at 800, only 200 frames play; at 1000
    // or beyond, none.
    const auto frameCount
        = int(std::min<std::int64_t>(blockFrames, std::max<std::int64_t>(ready - position, 0)));
    if (!playing || m_waitingForStems || frameCount <= 0) {
        // Nothing sounds, so the next block may start right at the target gains.
        for (int i = 0; set && i < set->count; ++i)
            set->slots[i].current = set->slots[i].target.load(std::memory_order_relaxed);
        return;
    }

    bool missing = false;
    for (int i = 0; set && i < set->count; ++i) {
        StemSet::Slot& slot = set->slots[i];
        const float from = slot.current;
        const float to = slot.target.load(std::memory_order_relaxed);
        slot.current = to;
        const StemAudio& stem = *slot.audio;
        // The gain is already moved to the target, so a skipped stem still ends the block on the
        // right gain.
        if (position >= stem.frameCount() || (from == 0.0f && to == 0.0f))
            continue;
        const auto count = int(std::min<std::int64_t>(frameCount, stem.frameCount() - position));

        // Adds `n` frames of the stem's planes, which start at frame `offset` of the block; the
        // gain ramps across the whole block whatever piece of it is added.
        auto addPlanes = [&](const float* const* planes, int offset, int n) {
            // The step spans the whole block, not the piece: from 0 to 1 over 512 frames, a piece
            // at offset 256 starts at 0.5.
            const float step = (to - from) / float(frameCount);
            const float pieceFrom = from + step * float(offset);
            auto add = [&](const float* plane, float scale, float* target) {
                // A constant gain needs no ramp. For a piece after the first, the ramp restarts at
                // that piece's gain over the rest of the block, so the pieces join into one ramp.
                if (from == to)
                    VectorMath::multiplyAdd(plane, to * scale, target + offset, std::size_t(n));
                else if (offset == 0)
                    VectorMath::rampedMultiplyAdd(
                        plane, from * scale, to * scale, std::size_t(frameCount), target, std::size_t(n));
                else
                    VectorMath::rampedMultiplyAdd(plane, pieceFrom * scale, to * scale,
                        std::size_t(frameCount - offset), target + offset, std::size_t(n));
            };
            // A mono stem feeds every output channel.
            const int stemChannels = std::min(stem.channelCount(), kMaxChannels);
            if (stemChannels == 1) {
                for (int c = 0; c < channelCount; ++c)
                    add(planes[0], 1.0f, out[c]);
            } else if (channelCount == 1) {
                // A mono output gets each stem channel scaled by 1/n, which sums to their average.
                for (int k = 0; k < stemChannels; ++k)
                    add(planes[k], 1.0f / float(stemChannels), out[0]);
            } else {
                // Output channels beyond the stem's get nothing, and stem channels beyond the
                // output's are dropped.
                for (int c = 0; c < std::min(stemChannels, channelCount); ++c)
                    add(planes[c], 1.0f, out[c]);
            }
        };

        if (const DecodedStem* decoded = stem.decoded()) {
            // A fixed stack array, so nothing is allocated on the real-time thread.
            const float* planes[kMaxChannels];
            for (int c = 0; c < std::min(decoded->channelCount(), kMaxChannels); ++c)
                planes[c] = decoded->plane(c) + position;
            addPlanes(planes, 0, count);
            continue;
        }
        for (int offset = 0; offset < count; offset += StemSet::kScratchFrames) {
            const int n = std::min(StemSet::kScratchFrames, count - offset);
            // A read that fails marks the block, but the counter still advances.
            if (!stem.read(position + offset, n, set->scratchPlanes.data()))
                missing = true;
            addPlanes(set->scratchPlanes.data(), offset, n);
        }
    }
    // Counted once per block, however many stems or pieces missed.
    if (missing)
        m_underruns.fetch_add(1, std::memory_order_relaxed);
    // Advances by the frames played, not by the block size; the release store pairs with
    // position's acquire load.
    m_position.store(position + frameCount, std::memory_order_release);
}
