// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

/// One symbol drawn in a colour, centred in a box (by default a square of the symbol's size).
/// Main thread only.
class SymbolView : public QWidget
{
    Q_OBJECT

public:
    SymbolView(const QString& name, qreal size, const QColor& color, QWidget* parent = nullptr);

    QString symbolName() const { return m_name; }
    void setSymbolName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    /// Fixes the box the symbol is centred in (e.g. a slot wider than the symbol).
    void setBoxSize(const QSize& box);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    qreal m_size;
    QColor m_color;
    QSize m_box;
};
