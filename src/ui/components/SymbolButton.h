// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>

/// A button without chrome that shows one symbol, optionally on a circle (the transport buttons).
/// Disabled it draws `disabledColor`. Reached with Tab; a focus ring shows keyboard focus.
/// Main thread only.
class SymbolButton : public QAbstractButton
{
    Q_OBJECT

public:
    /// `name` at `size` points in `color`; the button is a square of `size` until a circle or a
    /// box size is set.
    SymbolButton(const QString& name, qreal size, const QColor& color, QWidget* parent = nullptr);

    QString symbolName() const { return m_name; }
    void setSymbolName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    /// Colour while disabled; the normal colour when never set.
    void setDisabledColor(const QColor& color);
    /// Draws the whole button at this opacity (it stays clickable).
    void setSymbolOpacity(qreal opacity);
    qreal symbolOpacity() const { return m_opacity; }
    /// Puts the symbol on a circle of `diameter`, filled and optionally outlined; the button
    /// becomes that size.
    void setCircle(qreal diameter, const QColor& fill, const QColor& outline = {}, qreal outlineWidth = 0.0);
    /// Fixes the clickable box the symbol is centred in.
    void setBoxSize(const QSize& box);
    /// Fills the box (rounded) under the pointer and darker while pressed, for small icon
    /// buttons whose symbol alone gives little to aim at.
    void setHoverFeedback(bool on);
    bool hasHoverFeedback() const { return m_hoverFeedback; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refreshColor();

    QString m_name;
    qreal m_size;
    QColor m_color;
    QColor m_disabledColor;
    QColor m_shownColor;
    qreal m_opacity = 1.0;
    qreal m_circleDiameter = 0.0;
    QColor m_circleFill;
    QColor m_circleOutline;
    qreal m_circleOutlineWidth = 0.0;
    QSize m_box;
    bool m_hoverFeedback = false;
};
