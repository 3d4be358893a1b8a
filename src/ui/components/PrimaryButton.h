// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

/// The big action button: an optional symbol and a 13-point semibold title, centred on a rounded
/// rectangle filled with `color`; disabled it is grey on the raised colour and ignores presses.
/// Stretches to the width offered. A press of an enabled button emits `clicked()` once.
/// Main thread only.
class PrimaryButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString iconName READ iconName WRITE setIconName)
    Q_PROPERTY(QColor color READ color WRITE setColor)

public:
    explicit PrimaryButton(const QString& title = {}, QWidget* parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString& title);
    /// Symbol name shown before the title; empty for none.
    QString iconName() const { return m_iconName; }
    void setIconName(const QString& name);
    /// Fill while enabled.
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshColors();

    QString m_iconName;
    QColor m_color;
    QColor m_fill;
    QColor m_labelColor;
    QFont m_font;
};
