// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

/// Lets Return and Enter press the focused painted button. The space bar plays and pauses
/// across the main window, so without this a keyboard user could reach a button with Tab but
/// never press it. Installed once on the application. Main thread only.
class ButtonKeyActivation : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
