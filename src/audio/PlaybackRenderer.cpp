// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/PlaybackRenderer.h"

#include "audio/StemMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {
// Implements the renderer. `renderLooped` plays the mixer with sample-exact wrapping and a
// crossfaded tail. `m_owner` passes the mixer between the output callback and the stage's thread.
// When stretching is wanted, `render` fades its block out, restarts the stage at the mixer's
// position and publishes `kStage`. When stretching ends, it fades the stage's output out, records
// the heard frame and publishes `kReturnRequested`, then outputs silence until `claim` seeks the
// mixer there and stores `kCallback`. The next callback block fades in. The frame limit exists
// because the loop packs start and end into 32 bits each of one atomic, so both change together.
constexpr std::int64_t kMaxLoopFrame = 0xffffffffLL;

void zero(float* const* out, int channelCount, int frameCount)
{
    for (int c = 0; c < channelCount; ++c)
        std::memset(out[c], 0, std::size_t(frameCount) * sizeof(float));
}

// A linear ramp across the block: enough to keep a hand-over between two renderers quiet.
void fade(float* const* out, int channelCount, int frameCount, bool in)
{
    if (frameCount <= 0)
        return;
    for (int c = 0; c < channelCount; ++c) {
        for (int i = 0; i < frameCount; ++i) {
            // Sampled at frame midpoints, so the ramp never reaches exactly 0 or 1; for 4 frames
            // it is 0.125, 0.375, 0.625, 0.875.
            const float ramp = (float(i) + 0.5f) / float(frameCount);
            out[c][i] *= in ? ramp : 1.0f - ramp;
        }
    }
}
} // namespace

PlaybackRenderer::PlaybackRenderer(StemMixer& mixer)
    : m_mixer(mixer)
    , m_tail(std::make_unique<float[]>(std::size_t(kMaxChannels) * kLoopCrossfadeFrames))
{
}

PlaybackRenderer::~PlaybackRenderer()
{
    if (m_stage)
        m_stage->stop();
}

void PlaybackRenderer::prepare(double sampleRate, int channelCount)
{
    // Takes the mixer back before the old stage is replaced by the new one.
    stop();
    m_stage = std::make_unique<TimeStretchStage>(
        sampleRate, std::clamp(channelCount, 1, kMaxChannels), kAheadFrames);
    // The stage is built with the latest tempo and key, even when they were set while no stage
    // existed.
    m_stage->setParameters(m_pendingTempo, m_pendingSemitones);
    m_tailFrames = m_tailIndex = 0;
    if (m_wantStretch.load(std::memory_order_acquire))
        m_stage->start(*this, m_mixer.position());
}

void PlaybackRenderer::stop()
{
    if (!m_stage)
        return;
    m_stage->stop();
    // When the stage held the mixer, playback resumes from the frame last heard rather than from
    // where the stage's reading ahead left the mixer.
    if (m_owner.load(std::memory_order_acquire) != kCallback) {
        m_mixer.seek(m_stage->heardPosition());
        m_owner.store(kCallback, std::memory_order_release);
    }
    m_lastOwner = kCallback;
    m_fadeIn = false;
}

void PlaybackRenderer::setLoop(std::int64_t start, std::int64_t end)
{
    start = std::clamp<std::int64_t>(start, 0, kMaxLoopFrame);
    end = std::clamp<std::int64_t>(end, 0, kMaxLoopFrame);
    // Start 1000 and end 5000 pack as `(1000 << 32) | 5000`. An empty or reversed range stores 0,
    // which decodes as start 0, end 0: not looping.
    m_loop.store(
        end > start ? (std::uint64_t(start) << 32) | std::uint64_t(end) : 0, std::memory_order_release);
}

void PlaybackRenderer::setTempoAndPitch(double tempo, int semitones)
{
    const bool stretch = !TimeStretchStage::isNeutral(tempo, semitones);
    m_pendingTempo = tempo;
    m_pendingSemitones = semitones;
    if (m_stage) {
        m_stage->setParameters(tempo, semitones);
        if (stretch && !m_stage->isRunning())
            m_stage->start(*this, m_mixer.position());
    }
    // Published only after the stage has the new parameters and has been started if needed.
    m_wantStretch.store(stretch, std::memory_order_release);
}

void PlaybackRenderer::seek(std::int64_t frame)
{
    frame = std::max<std::int64_t>(frame, 0);
    // Also updates the return frame, so a return still pending lands on the new frame, not on an
    // older heard position.
    m_returnFrame.store(frame, std::memory_order_release);
    m_mixer.seek(frame);
    if (m_stage)
        m_stage->restart(frame);
}

std::int64_t PlaybackRenderer::position() const
{
    // While the stage owns the mixer or a return is pending, the mixer runs ahead of the output,
    // so the stage's heard position is reported instead.
    if (m_owner.load(std::memory_order_acquire) == kCallback || !m_stage)
        return m_mixer.position();
    return m_stage->heardPosition();
}

bool PlaybackRenderer::isStretching() const
{
    return m_owner.load(std::memory_order_acquire) != kCallback;
}

std::uint64_t PlaybackRenderer::underruns() const
{
    return m_stage ? m_stage->underruns() : 0;
}

int PlaybackRenderer::framesAhead() const
{
    return m_stage && m_stage->isRunning() ? m_stage->framesAhead() : 0;
}

void PlaybackRenderer::render(float* const* out, int channelCount, int frameCount) noexcept
{
    const bool want = m_wantStretch.load(std::memory_order_acquire) && m_stage;
    const int owner = m_owner.load(std::memory_order_acquire);
    // Seeing `kCallback` after another owner means the return has just completed, so this block
    // fades in.
    if (owner == kCallback && m_lastOwner != kCallback)
        m_fadeIn = true; // the stage has just let go of the mixer
    m_lastOwner = owner;

    if (owner == kCallback) {
        renderLooped(out, channelCount, frameCount);
        if (want) {
            // Hand the mixer to the stage, which continues exactly where this block ends.
            fade(out, channelCount, frameCount, false);
            // The block just rendered already moved the mixer, so the stage starts at the first
            // frame after it.
            m_stage->restart(m_mixer.position());
            m_owner.store(kStage, std::memory_order_release);
            m_lastOwner = kStage;
            m_fadeIn = true;
        } else if (m_fadeIn) {
            fade(out, channelCount, frameCount, true);
            m_fadeIn = false;
        }
        return;
    }
    if (owner == kReturnRequested) {
        // The stage's thread may still be rendering the mixer, so the callback must not touch it;
        // silence fills the gap.
        zero(out, channelCount, frameCount);
        return;
    }
    // `got` may be less than `frameCount` when the stage is behind, so fades cover only the frames
    // actually read.
    const int got = m_stage->read(out, channelCount, frameCount);
    if (!want) {
        // Play on from the frame being heard, once the stage has let go.
        fade(out, channelCount, got, false);
        m_returnFrame.store(m_stage->heardPosition(), std::memory_order_release);
        m_owner.store(kReturnRequested, std::memory_order_release);
        m_lastOwner = kReturnRequested;
    } else if (m_fadeIn && got > 0) {
        fade(out, channelCount, got, true);
        m_fadeIn = false;
    }
}

bool PlaybackRenderer::claim()
{
    const int owner = m_owner.load(std::memory_order_acquire);
    if (owner == kStage)
        return true;
    // Runs on the stage's thread. It puts the mixer at the recorded frame and drops any loop tail,
    // since the position jumped, before handing ownership back.
    if (owner == kReturnRequested) {
        m_mixer.seek(m_returnFrame.load(std::memory_order_acquire));
        m_tailFrames = m_tailIndex = 0;
        m_owner.store(kCallback, std::memory_order_release);
    }
    return false;
}

std::int64_t PlaybackRenderer::pull(float* const* out, int channelCount, int frameCount)
{
    // Returns the song frame where the rendered block starts, read before rendering advances the
    // mixer.
    const std::int64_t start = m_mixer.position();
    renderLooped(out, channelCount, frameCount);
    return start;
}

void PlaybackRenderer::moveTo(std::int64_t frame)
{
    m_mixer.seek(frame);
    m_tailFrames = m_tailIndex = 0;
}

void PlaybackRenderer::renderLooped(float* const* out, int channelCount, int frameCount) noexcept
{
    // The local pointer arrays and the tail buffer hold `kMaxChannels` channels at most.
    channelCount = std::min(channelCount, kMaxChannels);
    float* at[kMaxChannels];
    int done = 0;
    while (done < frameCount) {
        // Position first: a seek published together with a loop change is then seen with it.
        std::int64_t position = m_mixer.position();
        const std::uint64_t loop = m_loop.load(std::memory_order_acquire);
        const auto start = std::int64_t(loop >> 32);
        const auto end = std::int64_t(loop & 0xffffffffu);
        const bool looping = end > start;
        // A position other than where the last render left off means a seek happened, so the
        // pending crossfade no longer belongs here.
        if (position != m_expected)
            m_tailFrames = m_tailIndex = 0; // moved elsewhere: the fading end is no longer near
        // Handles a position already at or past the end, for example after a seek or a loop moved
        // before it.
        if (looping && position >= end) {
            wrap(channelCount, start);
            continue;
        }
        int n = frameCount - done;
        if (looping)
            n = int(std::min<std::int64_t>(n, end - position));
        for (int c = 0; c < channelCount; ++c)
            at[c] = out[c] + done;
        m_mixer.render(at, channelCount, n);
        blendTail(at, channelCount, n);
        done += n;
        m_expected = m_mixer.position();
        // Wrapping at once keeps the position inside the loop between blocks.
        if (looping && m_mixer.position() >= end)
            wrap(channelCount, start);
    }
}

void PlaybackRenderer::wrap(int channelCount, std::int64_t start) noexcept
{
    // What follows the end is rendered now, to fade out under the start.
    const std::int64_t end = m_mixer.position();
    // The tail lasts 256 frames, or the loop's length if that is shorter (a 100-frame loop gives
    // 100 frames), and at least 1 frame.
    m_tailFrames = int(std::min<std::int64_t>(kLoopCrossfadeFrames, std::max<std::int64_t>(end - start, 1)));
    m_tailIndex = 0;
    float* tail[kMaxChannels];
    for (int c = 0; c < channelCount; ++c)
        tail[c] = m_tail.get() + std::size_t(c) * kLoopCrossfadeFrames;
    // Rendering the tail advances the mixer past the end, so the seek back to the start must come
    // after it.
    m_mixer.render(tail, channelCount, m_tailFrames);
    m_mixer.seek(start);
    m_expected = start;
}

void PlaybackRenderer::blendTail(float* const* out, int channelCount, int frameCount) noexcept
{
    // Only the part of the tail not yet blended, limited to this chunk.
    const int n = std::min(frameCount, m_tailFrames - m_tailIndex);
    if (n <= 0)
        return;
    // Equal power: the loop's end and start are usually unrelated material.
    for (int i = 0; i < n; ++i) {
        // `t` runs from 0 to π/2, and sin² + cos² = 1 keeps the summed power constant; at the
        // midpoint both gains are about 0.707.
        const double t = (double(m_tailIndex + i) + 0.5) / double(m_tailFrames) * (std::numbers::pi / 2.0);
        const auto in = float(std::sin(t));
        const auto fadingOut = float(std::cos(t));
        for (int c = 0; c < channelCount; ++c)
            out[c][i] = out[c][i] * in
                + m_tail[std::size_t(c) * kLoopCrossfadeFrames + std::size_t(m_tailIndex + i)] * fadingOut;
    }
    // The index carries across chunks, so a tail can span several calls.
    m_tailIndex += n;
}
