// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/StemTrack.h"

#include <QWidget>

class AppState;
class ClampedLabel;
class IconToggleButton;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class SymbolButton;
class VLSlider;
class WaveformView;

/// One loaded stem in the mixer: its colour and symbol, its name and file, a volume slider with
/// the percentage, the mute ("M") and solo ("S") toggles and an export button. The controls write
/// straight into the track and then apply the mix. The row (but not its buttons) fades to 45 %
/// while it cannot be heard because it is muted or another stem is soloed. A sub-stem whose
/// parent is loaded too is indented under it. Main thread only.
class StemRowView : public QWidget
{
    Q_OBJECT

public:
    /// Opacity of a row that cannot be heard.
    static constexpr qreal kInaudibleOpacity = 0.45;

    StemRowView(AppState* state, StemTrackPtr track, QWidget* parent = nullptr);

    const StemTrackPtr& track() const { return m_track; }
    /// The name shown: the stem selector's name of a catalogue stem in the window's language.
    QString name() const;
    /// Whether the row sits indented under its parent's.
    bool isSubRow() const { return m_isSubRow; }
    /// The width the name column needs, counted from where a top-level row's column starts.
    int nameColumnWidth() const;
    /// Gives the name column this width (from the same start), so every row's waveform begins
    /// and ends at the same x.
    void setNameColumnWidth(int width);

Q_SIGNALS:
    /// The name shown changed (another language), and with it the width it needs.
    void nameColumnWidthChanged();

public:
    /// The opacity the row shows, or is fading to.
    qreal targetOpacity() const { return m_targetOpacity; }
    /// The volume as shown ("75%").
    QString percentText() const;

    VLSlider* volumeSlider() const { return m_volume; }
    IconToggleButton* muteButton() const { return m_mute; }
    IconToggleButton* soloButton() const { return m_solo; }
    SymbolButton* exportButton() const { return m_export; }
    WaveformView* waveform() const { return m_waveform; }

private:
    void refreshName();
    void refreshVolume();
    void refreshToggles();
    void refreshOpacity();
    void refreshWaveform();
    void refreshWaveformPosition();
    void refreshExport();

    AppState* m_state;
    StemTrackPtr m_track;
    bool m_isSubRow;
    QWidget* m_names = nullptr;
    ClampedLabel* m_fileName = nullptr;
    ClampedLabel* m_name;
    VLSlider* m_volume;
    ClampedLabel* m_percent;
    IconToggleButton* m_mute;
    IconToggleButton* m_solo;
    SymbolButton* m_export;
    WaveformView* m_waveform;
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
    qreal m_targetOpacity = 1.0;
};
