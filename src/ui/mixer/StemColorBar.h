// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

/// The 3 × 36 bar in a stem kind's colour at the start of a mixer row. Main thread only.
class StemColorBar : public QWidget
{
    Q_OBJECT

public:
    explicit StemColorBar(const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
