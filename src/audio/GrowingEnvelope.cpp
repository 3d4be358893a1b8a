// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/GrowingEnvelope.h"

#include <algorithm>

namespace {
constexpr std::int64_t kBlockFrames = 65536;
} // namespace

GrowingEnvelope::GrowingEnvelope(const QString& path, std::int64_t totalFrames)
    : m_source(path, 0, totalFrames)
    , m_block(std::size_t(kBlockFrames) * std::size_t(m_source.channelCount()))
{
}

PeakEnvelopePtr GrowingEnvelope::advance(std::int64_t frames)
{
    // The source learns how far the file is written, and the seek resumes where the previous
    // advance stopped.
    m_source.setWrittenFrames(frames);
    m_source.seek(m_read);
    while (m_read < frames) {
        const std::int64_t got = m_source.read(m_block.data(), std::min(kBlockFrames, frames - m_read));
        // A short or empty read ends this advance early; the next call retries from m_read.
        if (got <= 0)
            break;
        m_builder.pushInterleaved(m_block.data(), m_source.channelCount(), got);
        m_read += got;
    }
    return m_builder.snapshot(m_source.sampleRate());
}
