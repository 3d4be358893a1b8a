// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class AppState;
class ClampedLabel;

/// What the mixer shows before any stem is loaded: a waveform symbol, "No stems loaded" and, below
/// it, the status header's title ("Ready to separate", "Separation failed", "Cancelled"), centred,
/// in the interface language; while a separation runs only the symbol. Main thread only.
class EmptyVaderView : public QWidget
{
    Q_OBJECT

public:
    explicit EmptyVaderView(AppState* state, QWidget* parent = nullptr);

    /// The texts as shown; empty while hidden.
    QString headline() const;
    QString hint() const;

private:
    void refresh();

    AppState* m_state;
    ClampedLabel* m_headline;
    ClampedLabel* m_hint;
};
