// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class PlaybackRenderer;

/// The practice settings of playback: tempo, transpose and the loop. Values are kept in song
/// seconds and handed to the renderer as frames of the engine's rate. Owned by `AudioEngine`,
/// which tells it the time base at every load and asks it what a seek or the end of playback
/// means while a loop is set. Main thread only.
///
/// A loop is a range of the song and a switch: switched off it stays shown, so `L` can bring it
/// back. A seek outside the loop switches it off: the listener has asked to hear something else,
/// and wrapping back would overrule that; moving the loop instead would invent a region nobody
/// chose.
class PracticeControls : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double tempo READ tempo WRITE setTempo NOTIFY tempoChanged)
    Q_PROPERTY(int semitones READ semitones WRITE setSemitones NOTIFY semitonesChanged)
    Q_PROPERTY(double loopStart READ loopStart NOTIFY loopChanged)
    Q_PROPERTY(double loopEnd READ loopEnd NOTIFY loopChanged)
    Q_PROPERTY(bool isLoopEnabled READ isLoopEnabled NOTIFY loopChanged)

public:
    static constexpr double kMinimumTempo = 0.5;
    static constexpr double kMaximumTempo = 1.5;
    static constexpr double kTempoStep = 0.05;
    static constexpr int kMinimumSemitones = -12;
    static constexpr int kMaximumSemitones = 12;
    /// The shortest loop, in seconds; shorter ranges are widened to it.
    static constexpr double kMinimumLoopSeconds = 0.05;

    explicit PracticeControls(PlaybackRenderer& renderer, QObject* parent = nullptr);

    /// Called by the engine after a load or unload: the song's rate and length. Clears the loop.
    void setTimeBase(double sampleRate, double durationSeconds);

    double tempo() const { return m_tempo; }
    /// Clamped to 0.5…1.5 and rounded to steps of 0.05.
    void setTempo(double tempo);
    int semitones() const { return m_semitones; }
    /// Clamped to −12…12.
    void setSemitones(int semitones);

    /// Whether a loop range is set (switched on or not).
    bool hasLoop() const { return m_loopEnd > m_loopStart; }
    double loopStart() const { return m_loopStart; }
    double loopEnd() const { return m_loopEnd; }
    bool isLoopEnabled() const { return m_loopEnabled && hasLoop(); }

    /// Sets the loop to [start, end] in either order, within the song, and switches it on.
    void setLoop(double start, double end);
    /// Moves the loop's start to `seconds` (its end to the song's end when it would not be
    /// after it) and switches it on.
    void setLoopStart(double seconds);
    /// Moves the loop's end to `seconds` (its start to the song's start when it would not be
    /// before it) and switches it on.
    void setLoopEnd(double seconds);
    /// Switches a set loop on or off; nothing without a range.
    void setLoopEnabled(bool enabled);
    void toggleLoop() { setLoopEnabled(!isLoopEnabled()); }
    /// Removes the loop.
    void clearLoop();

    /// Called by the engine for every seek: a seek outside the loop switches the loop off.
    void noteSeek(double seconds);
    /// Whether the loop keeps playback at `seconds` from ever reaching the end of the song.
    bool holdsPlayback(double seconds) const { return isLoopEnabled() && seconds < m_loopEnd; }

Q_SIGNALS:
    void tempoChanged();
    void semitonesChanged();
    void loopChanged();

private:
    void setLoopRange(double start, double end, bool enabled);
    void applyLoop();

    PlaybackRenderer& m_renderer;
    double m_sampleRate = 44100.0;
    double m_duration = 0.0;
    double m_tempo = 1.0;
    int m_semitones = 0;
    double m_loopStart = 0.0;
    double m_loopEnd = 0.0;
    bool m_loopEnabled = false;
};
