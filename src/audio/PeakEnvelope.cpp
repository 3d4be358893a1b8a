// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/PeakEnvelope.h"

#include "audio/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Builds and queries a multi-resolution min/max summary of audio. The builder folds pushed
// samples, planar or interleaved, into 256-frame blocks and stores each as a 16-bit pair at level
// 0. `finish` closes any partial block, then merges groups of four entries into a new level until
// a level has a single entry. `peak` picks a level from the range length and scans its entries.
// `columns` cuts a range into integer-edged slices and calls `peak` for each.
constexpr float kScale = 32767.0f;

std::int16_t quantizeDown(float value)
{
    // The minimum is rounded down and the maximum up (see `quantizeUp`), so the stored range
    // always encloses the true one. For 0.5: 16383.5 becomes 16383 as a minimum and 16384 as a
    // maximum.
    return std::int16_t(std::floor(std::clamp(value, -1.0f, 1.0f) * kScale));
}

std::int16_t quantizeUp(float value)
{
    return std::int16_t(std::ceil(std::clamp(value, -1.0f, 1.0f) * kScale));
}

std::int64_t blockFrames(int level)
{
    // Level 0 is 256 frames and each level multiplies by 4, so level 2 is 4096.
    std::int64_t frames = PeakEnvelope::kBaseBlock;
    for (int i = 0; i < level; ++i)
        frames *= PeakEnvelope::kLevelFactor;
    return frames;
}
} // namespace

PeakEnvelope::Peak PeakEnvelope::peak(std::int64_t begin, std::int64_t end) const
{
    begin = std::max<std::int64_t>(begin, 0);
    end = std::min(end, m_frameCount);
    if (begin >= end || m_levels.empty())
        return {};
    int level = 0;
    // Climbs while the next level's block fits four times into the range. For 100000 frames, level
    // 3 (16384 × 4 = 65536) fits and level 4 (262144) does not, so blocks of 16384 frames are
    // read.
    while (level + 1 < levelCount() && blockFrames(level + 1) * 4 <= end - begin)
        ++level;
    const std::int64_t size = blockFrames(level);
    const auto& entries = m_levels[std::size_t(level)];
    const auto first = std::size_t(begin / size);
    // The end is rounded up to a whole block so straddling blocks count, then capped at the
    // entries that exist, since the last block may be partial.
    const auto last = std::min(std::size_t((end + size - 1) / size), entries.size());
    std::int16_t low = std::numeric_limits<std::int16_t>::max();
    std::int16_t high = std::numeric_limits<std::int16_t>::min();
    for (std::size_t i = first; i < last; ++i) {
        low = std::min(low, entries[i].min);
        high = std::max(high, entries[i].max);
    }
    // With no entry scanned, `low` and `high` still hold their sentinels, so zeros are returned
    // instead.
    if (first >= last)
        return {};
    return {float(low) / kScale, float(high) / kScale};
}

void PeakEnvelope::columns(std::int64_t begin, std::int64_t end, std::span<Peak> out) const
{
    const auto count = std::int64_t(out.size());
    for (std::int64_t i = 0; i < count; ++i) {
        // Integer edges, so neighbouring columns neither overlap nor leave a gap.
        const std::int64_t from = begin + (end - begin) * i / count;
        const std::int64_t to = begin + (end - begin) * (i + 1) / count;
        // Each column spans at least one frame. When zoomed in past one frame per column, for
        // example 10 frames over 20 columns, integer division gives `from == to` for some columns,
        // which would otherwise read as empty.
        out[std::size_t(i)] = peak(from, std::max(to, from + 1));
    }
}

void PeakEnvelopeBuilder::push(const float* const* planes, int channelCount, std::int64_t frameCount)
{
    // The `channelCount > 0` test guards the read of `planes[0]` below.
    for (std::int64_t done = 0; done < frameCount && channelCount > 0;) {
        // Never takes past the end of the open block. With 200 frames already filled, at most 56
        // frames go in before the block closes.
        const std::int64_t run
            = std::min<std::int64_t>(frameCount - done, PeakEnvelope::kBaseBlock - m_filled);
        // A fresh block is seeded from its first sample, so the extremes of the previous block
        // cannot leak into it.
        if (m_filled == 0)
            m_min = m_max = planes[0][done];
        for (int c = 0; c < channelCount; ++c)
            VectorMath::extendRange(planes[c] + done, std::size_t(run), m_min, m_max);
        done += run;
        m_filled += int(run);
        if (m_filled == PeakEnvelope::kBaseBlock)
            closeBlock();
    }
    m_envelope.m_frameCount += frameCount;
}

void PeakEnvelopeBuilder::pushInterleaved(const float* frames, int channelCount, std::int64_t frameCount)
{
    // A block's minimum and maximum span all its channels, so a run of interleaved frames is
    // one contiguous range of samples.
    for (std::int64_t done = 0; done < frameCount && channelCount > 0;) {
        const std::int64_t run
            = std::min<std::int64_t>(frameCount - done, PeakEnvelope::kBaseBlock - m_filled);
        // Frames are `channelCount` floats apart, so frame `done` starts at `done * channelCount`.
        const float* first = frames + done * channelCount;
        if (m_filled == 0)
            m_min = m_max = first[0];
        VectorMath::extendRange(first, std::size_t(run * channelCount), m_min, m_max);
        done += run;
        m_filled += int(run);
        if (m_filled == PeakEnvelope::kBaseBlock)
            closeBlock();
    }
    m_envelope.m_frameCount += frameCount;
}

void PeakEnvelopeBuilder::closeBlock()
{
    // Levels are created on the first closed block; a builder that got no frames finishes with no
    // levels, and `peak` then returns zeros.
    if (m_envelope.m_levels.empty())
        m_envelope.m_levels.emplace_back();
    m_envelope.m_levels[0].push_back({quantizeDown(m_min), quantizeUp(m_max)});
    m_filled = 0;
}

PeakEnvelopePtr PeakEnvelopeBuilder::finish(double sampleRate)
{
    m_envelope.m_sampleRate = sampleRate;
    if (m_filled > 0)
        closeBlock();
    auto& levels = m_envelope.m_levels;
    // Coarser levels until one entry covers everything.
    while (!levels.empty() && levels.back().size() > 1) {
        const auto& fine = levels.back();
        std::vector<PeakEnvelope::Entry> coarse(
            (fine.size() + PeakEnvelope::kLevelFactor - 1) / PeakEnvelope::kLevelFactor);
        for (std::size_t i = 0; i < coarse.size(); ++i) {
            const std::size_t from = i * PeakEnvelope::kLevelFactor;
            const std::size_t to = std::min(from + PeakEnvelope::kLevelFactor, fine.size());
            coarse[i] = fine[from];
            for (std::size_t k = from + 1; k < to; ++k) {
                coarse[i].min = std::min(coarse[i].min, fine[k].min);
                coarse[i].max = std::max(coarse[i].max, fine[k].max);
            }
        }
        levels.push_back(std::move(coarse));
    }
    auto result = std::make_shared<PeakEnvelope>(std::move(m_envelope));
    // The moved-from envelope is replaced and the fill count cleared, so the builder starts over
    // empty.
    m_envelope = PeakEnvelope();
    m_filled = 0;
    return result;
}

PeakEnvelopePtr PeakEnvelopeBuilder::snapshot(double sampleRate) const
{
    // `finish` mutates, so it runs on a copy; this builder's open block and entries stay as they
    // were for further pushes.
    PeakEnvelopeBuilder copy = *this;
    return copy.finish(sampleRate);
}
