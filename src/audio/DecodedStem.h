// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/StemAudio.h"

#include <cstdint>
#include <memory>
#include <vector>

/// One stem file decoded whole into 32-bit float planes, one per channel, at the file's own
/// rate. Filled by the reader on a worker thread, then never changed: the engine (main thread)
/// and the mixer (real-time thread) read it through `DecodedStemPtr`, and the last reference is
/// dropped on the main thread.
class DecodedStem final : public StemAudio
{
public:
    /// Allocates the planes without clearing them; throws std::bad_alloc when memory is short.
    DecodedStem(int channelCount, std::int64_t frameCount, double sampleRate);

    int channelCount() const override { return int(m_planes.size()); }
    std::int64_t frameCount() const override { return m_frameCount; }
    double sampleRate() const { return m_sampleRate; }
    double durationSeconds() const { return double(m_frameCount) / m_sampleRate; }

    const float* plane(int channel) const { return m_planes[std::size_t(channel)].get(); }
    /// Writable access for the reader that fills the stem.
    float* plane(int channel) { return m_planes[std::size_t(channel)].get(); }

    const DecodedStem* decoded() const noexcept override { return this; }
    bool isReady(std::int64_t) const noexcept override { return true; }
    bool read(std::int64_t frame, int count, float* const* planes) const noexcept override;

    /// Shortens the stem to the frames actually decoded (a file that ends early).
    void truncate(std::int64_t frameCount);

private:
    std::vector<std::unique_ptr<float[]>> m_planes;
    std::int64_t m_frameCount;
    double m_sampleRate;
};

using DecodedStemPtr = std::shared_ptr<const DecodedStem>;
