// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/Language.h"

#include <QWidget>

class AudioEngine;
class ClampedLabel;
class IconToggleButton;
class VLStepper;

/// The practice controls of the transport: speed (50–150 %), transpose (−12…+12 semitones) and
/// the loop switch with its range. Owns the window's loop keys: "[" and "]" mark the loop's
/// start and end at the play position, "L" switches the loop, Escape removes it. Disabled while
/// nothing is loaded. Main thread only.
class PracticeBarView : public QWidget
{
    Q_OBJECT

public:
    explicit PracticeBarView(AudioEngine* engine, QWidget* parent = nullptr);

    VLStepper* speedControl() const { return m_speed; }
    VLStepper* transposeControl() const { return m_transpose; }
    IconToggleButton* loopButton() const { return m_loop; }
    /// Shows the captions, tool tips and the loop button's label in `language`.
    void setLanguage(Language language);

    /// The loop's range as shown ("0:12–0:20"), empty without a loop.
    QString loopText() const;

    /// The actions of the loop keys, for the keys and for anyone who wants them.
    void markLoopStart();
    void markLoopEnd();
    void toggleLoop();
    void clearLoop();

private:
    void refresh();
    double playPosition() const;

    AudioEngine* m_engine;
    VLStepper* m_speed;
    VLStepper* m_transpose;
    IconToggleButton* m_loop;
    ClampedLabel* m_loopRange;
};
