// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

/// The waveform of one stem as minimum and maximum sample values per block of frames, at
/// several resolutions, so a view of any width picks a coarse level and never reads samples.
/// Immutable once built (see `PeakEnvelopeBuilder`); shared between threads read-only.
///
/// Values are stored as 16-bit fractions of full scale (min rounded down, max up), which keeps
/// an hour-long stem at about 2.5 MB. Samples beyond full scale show as full scale.
class PeakEnvelope
{
public:
    struct Peak
    {
        float min = 0.0f;
        float max = 0.0f;
    };

    /// Frames summarised by one entry of the finest level.
    static constexpr int kBaseBlock = 256;
    /// Each level's blocks are this many times longer than the previous level's.
    static constexpr int kLevelFactor = 4;

    std::int64_t frameCount() const { return m_frameCount; }
    /// The frames' rate, as given to the builder; 0 when not given.
    double sampleRate() const { return m_sampleRate; }
    int levelCount() const { return int(m_levels.size()); }

    /// The extremes over frames [begin, end), taken from the coarsest level whose blocks still
    /// fit about four times into the range; blocks that straddle its edges count whole. An
    /// empty range or one outside the stem gives zeros.
    Peak peak(std::int64_t begin, std::int64_t end) const;
    /// Fills `out` with one peak per column, the columns splitting [begin, end) evenly.
    void columns(std::int64_t begin, std::int64_t end, std::span<Peak> out) const;

private:
    friend class PeakEnvelopeBuilder;
    struct Entry
    {
        std::int16_t min = 0;
        std::int16_t max = 0;
    };

    std::vector<std::vector<Entry>> m_levels; // m_levels[0] is the finest
    std::int64_t m_frameCount = 0;
    double m_sampleRate = 0.0;
};

using PeakEnvelopePtr = std::shared_ptr<const PeakEnvelope>;

/// Builds a `PeakEnvelope` from blocks of a stem as they are decoded, in order, so the samples
/// need never be held whole. One thread at a time.
class PeakEnvelopeBuilder
{
public:
    /// Adds `frameCount` frames of `channelCount` float planes; every channel counts.
    void push(const float* const* planes, int channelCount, std::int64_t frameCount);
    /// The same for interleaved frames.
    void pushInterleaved(const float* frames, int channelCount, std::int64_t frameCount);
    /// The envelope of everything pushed, at `sampleRate` frames per second; the builder starts
    /// over empty.
    PeakEnvelopePtr finish(double sampleRate = 0.0);
    /// The envelope of everything pushed so far; the builder goes on.
    PeakEnvelopePtr snapshot(double sampleRate = 0.0) const;

private:
    void closeBlock();

    PeakEnvelope m_envelope;
    float m_min = 0.0f;
    float m_max = 0.0f;
    int m_filled = 0; // frames in the open block
};
