// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

/// A small two-state button, exactly 30 × 20: a 10-point bold label in a rounded box, tinted with
/// `activeColor` while active and grey otherwise. A press flips the state and emits
/// `clicked(bool)` with the new value, which the owner writes to its model; `setActive` mirrors the
/// model back without emitting `clicked`. Main thread only.
class IconToggleButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label WRITE setLabel)
    Q_PROPERTY(bool active READ isActive WRITE setActive)
    Q_PROPERTY(QColor activeColor READ activeColor WRITE setActiveColor)

public:
    explicit IconToggleButton(
        const QString& label = {}, const QColor& activeColor = {}, QWidget* parent = nullptr);

    QString label() const { return text(); }
    /// The font the label is drawn in.
    const QFont& labelFont() const { return m_font; }
    void setLabel(const QString& label);
    bool isActive() const { return isChecked(); }
    void setActive(bool active) { setChecked(active); }
    QColor activeColor() const { return m_activeColor; }
    void setActiveColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshColors();

    QColor m_activeColor;
    QColor m_textColor;
    QColor m_fill;
    QColor m_outline;
    QFont m_font;
};
