// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/GrowingWavSource.h"
#include "audio/PeakEnvelope.h"

#include <cstdint>
#include <vector>

/// The waveform of a stem a separation is still writing, extended as more is written: reads
/// the new frames through its own handle on the file (playback keeps the other) and gives the
/// envelope so far. `advance` on a worker, one call at a time; the rest on the main thread.
class GrowingEnvelope
{
public:
    /// Throws as `GrowingWavSource` does.
    GrowingEnvelope(const QString& path, std::int64_t totalFrames);

    /// Main thread. The frames written that the envelope should reach.
    void setTarget(std::int64_t frames) { m_target = std::max(m_target, frames); }
    std::int64_t target() const { return m_target; }
    /// Main thread. Whether an `advance` is under way.
    bool isBusy() const { return m_busy; }
    void setBusy(bool busy) { m_busy = busy; }

    /// Worker. Reads on to `frames` (never past what is written) and returns the envelope of
    /// everything read. Throws `AudioEngineError` on a read error.
    PeakEnvelopePtr advance(std::int64_t frames);

private:
    GrowingWavSource m_source;
    PeakEnvelopeBuilder m_builder;
    std::int64_t m_read = 0;
    std::vector<float> m_block;
    std::int64_t m_target = 0;
    bool m_busy = false;
};
