// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

class AppState;

/// Under the Separate button, before a built-in run: how much it will download and roughly how
/// long it takes for the chosen song, stems and quality. Hidden while a run goes, for the Python
/// engine and without an input file. Main thread only.
class RunEstimateLabel : public QLabel
{
    Q_OBJECT

public:
    explicit RunEstimateLabel(AppState* state, QWidget* parent = nullptr);

private:
    void refresh();

    AppState* m_state;
};
