// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/Language.h"

#include <QWidget>

class AudioEngine;
class ClampedLabel;
class OverviewView;
class PracticeBarView;
class SeekBarView;
class SymbolButton;

/// Play/pause (also the space bar), stop, the practice controls, the position over the total
/// length, and the seek bar. While the seek bar is dragged the position shown follows the
/// pointer. Disabled while nothing is loaded. When one row is too narrow for all of them, the
/// practice controls move to a row of their own, so no text is ever cut. Includes its own
/// padding (20 at the sides, 14 above and below). Main thread only.
class TransportView : public QWidget
{
    Q_OBJECT

public:
    explicit TransportView(AudioEngine* engine, QWidget* parent = nullptr);

    SymbolButton* playButton() const { return m_play; }
    SymbolButton* stopButton() const { return m_stop; }
    SeekBarView* seekBar() const { return m_seekBar; }
    OverviewView* overview() const { return m_overview; }
    PracticeBarView* practiceBar() const { return m_practiceBar; }
    /// The position text as shown ("1:05").
    QString positionText() const;
    QString durationText() const;

    /// Pauses while playing, else plays; nothing while no stems are loaded or playback is
    /// unavailable.
    void togglePlayback();
    /// With no working audio output the loaded stems cannot be played: play and stop are
    /// disabled (and the space bar does nothing) until it is available again.
    void setPlaybackAvailable(bool available);
    /// Whether the practice controls sit in a row of their own (a narrow window).
    bool practiceOnOwnRow() const;
    /// Gives the play and stop buttons their names in `language`.
    void setLanguage(Language language);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placePracticeBar();
    void refresh();
    void refreshTimes();
    void refreshOverview();
    void refreshOverviewPosition();

    AudioEngine* m_engine;
    SymbolButton* m_play;
    SymbolButton* m_stop;
    ClampedLabel* m_position;
    ClampedLabel* m_duration;
    SeekBarView* m_seekBar;
    OverviewView* m_overview;
    PracticeBarView* m_practiceBar;
    class QHBoxLayout* m_row;
    class QHBoxLayout* m_practiceRow;
    Language m_language = Language::english;
    bool m_playbackAvailable = true;
};
