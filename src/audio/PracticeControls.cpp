// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/PracticeControls.h"

#include "audio/PlaybackRenderer.h"

#include <algorithm>
#include <cmath>

// Holds tempo, transpose and loop settings, the loop in seconds, and forwards them to the
// `PlaybackRenderer`, emitting a signal only when a value actually changes. Setters clamp and
// round their input. Every loop setter goes through `setLoopRange`, which keeps the loop inside
// the song and at least `kMinimumLoopSeconds` long. `applyLoop` converts seconds to frames with
// the rate from `setTimeBase`; while the duration is zero or less, loop edits do nothing.
PracticeControls::PracticeControls(PlaybackRenderer& renderer, QObject* parent)
    : QObject(parent)
    , m_renderer(renderer)
{
}

void PracticeControls::setTimeBase(double sampleRate, double durationSeconds)
{
    // A rate that is zero or negative falls back to 44100.
    m_sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    m_duration = std::max(durationSeconds, 0.0);
    clearLoop();
    // Runs even when `clearLoop` returned early, so the renderer always gets the loop state in
    // terms of the new rate.
    applyLoop();
}

void PracticeControls::setTempo(double tempo)
{
    if (!std::isfinite(tempo))
        tempo = 1.0;
    tempo = std::clamp(tempo, kMinimumTempo, kMaximumTempo);
    // Snaps to the nearest multiple of `kTempoStep`.
    tempo = std::round(tempo / kTempoStep) * kTempoStep;
    // Exactly 1 at the default, so playback is untouched there.
    if (std::abs(tempo - 1.0) < 1e-9)
        tempo = 1.0;
    if (tempo == m_tempo)
        return;
    m_tempo = tempo;
    m_renderer.setTempoAndPitch(m_tempo, m_semitones);
    Q_EMIT tempoChanged();
}

void PracticeControls::setSemitones(int semitones)
{
    semitones = std::clamp(semitones, kMinimumSemitones, kMaximumSemitones);
    if (semitones == m_semitones)
        return;
    m_semitones = semitones;
    m_renderer.setTempoAndPitch(m_tempo, m_semitones);
    Q_EMIT semitonesChanged();
}

void PracticeControls::setLoop(double start, double end)
{
    setLoopRange(std::min(start, end), std::max(start, end), true);
}

void PracticeControls::setLoopStart(double seconds)
{
    // The current end is kept only if it still leaves at least the minimum length after the new
    // start; otherwise the loop runs to the song's end.
    const double end = hasLoop() && m_loopEnd > seconds + kMinimumLoopSeconds ? m_loopEnd : m_duration;
    setLoopRange(seconds, end, true);
}

void PracticeControls::setLoopEnd(double seconds)
{
    const double start = hasLoop() && m_loopStart < seconds - kMinimumLoopSeconds ? m_loopStart : 0.0;
    setLoopRange(start, seconds, true);
}

void PracticeControls::setLoopEnabled(bool enabled)
{
    if (!hasLoop() || enabled == m_loopEnabled)
        return;
    m_loopEnabled = enabled;
    applyLoop();
    Q_EMIT loopChanged();
}

void PracticeControls::clearLoop()
{
    if (!hasLoop() && !m_loopEnabled)
        return;
    m_loopStart = m_loopEnd = 0.0;
    m_loopEnabled = false;
    applyLoop();
    Q_EMIT loopChanged();
}

void PracticeControls::noteSeek(double seconds)
{
    // A seek outside the loop turns looping off but keeps the range for later.
    if (isLoopEnabled() && (seconds < m_loopStart || seconds >= m_loopEnd))
        setLoopEnabled(false);
}

void PracticeControls::setLoopRange(double start, double end, bool enabled)
{
    if (!std::isfinite(start) || !std::isfinite(end) || m_duration <= 0.0)
        return;
    start = std::clamp(start, 0.0, m_duration);
    end = std::clamp(end, 0.0, m_duration);
    // A range that is too short is widened to the minimum length. Near the song's end the end is
    // capped at the duration and the start pulled back.
    if (end - start < kMinimumLoopSeconds) {
        end = std::min(start + kMinimumLoopSeconds, m_duration);
        start = std::max(end - kMinimumLoopSeconds, 0.0);
    }
    if (start == m_loopStart && end == m_loopEnd && enabled == m_loopEnabled)
        return;
    m_loopStart = start;
    m_loopEnd = end;
    m_loopEnabled = enabled;
    applyLoop();
    Q_EMIT loopChanged();
}

void PracticeControls::applyLoop()
{
    if (isLoopEnabled())
        m_renderer.setLoop(std::llround(m_loopStart * m_sampleRate), std::llround(m_loopEnd * m_sampleRate));
    else
        m_renderer.setLoop(0, 0);
}
