// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

/// The status header's light: a 24-point disc in the status colour at 20 % with a 10-point dot,
/// ringed while a separation runs. Main thread only.
class StatusIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit StatusIndicator(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    bool isRinged() const { return m_ringed; }
    void setState(const QColor& color, bool ringed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QColor m_halo;
    QColor m_ring;
    bool m_ringed = false;
};
