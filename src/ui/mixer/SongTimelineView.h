// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

/// A view drawn along the song's time axis: what it shares is the part already played and the
/// loop, both as fractions of the song, each repainting the view when it changes. Main thread
/// only.
class SongTimelineView : public QWidget
{
    Q_OBJECT

public:
    explicit SongTimelineView(QWidget* parent = nullptr);

    /// The part of the song played, 0…1.
    void setPlayedFraction(double fraction);
    /// The loop as fractions of the song; an empty range hides it.
    void setLoop(double start, double end, bool active);

    double playedFraction() const { return m_played; }

protected:
    double loopStart() const { return m_loopStart; }
    double loopEnd() const { return m_loopEnd; }
    bool loopActive() const { return m_loopActive; }

private:
    double m_played = 0.0;
    double m_loopStart = 0.0;
    double m_loopEnd = 0.0;
    bool m_loopActive = false;
};
