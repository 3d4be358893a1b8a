// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

/// A compact value control: a caption, then a pill with "−", the value and "+". Clicking a
/// side steps the value (every click, however quick), the wheel and the arrow keys step it too,
/// and a double-click on the value (or Backspace/Delete) puts it back to its default. Integer values in a
/// fixed range. Main thread only.
class VLStepper : public QWidget
{
    Q_OBJECT

public:
    VLStepper(const QString& caption, int minimum, int maximum, int step, int defaultValue,
        std::function<QString(int)> format, QWidget* parent = nullptr);

    QString caption() const { return m_caption; }
    /// Changes the caption (another language); the accessible name follows it.
    void setCaption(const QString& caption);

    int value() const { return m_value; }
    /// Shows `value` clamped to the range and snapped to the steps; emits nothing.
    void setValue(int value);
    int defaultValue() const { return m_default; }
    /// The value as shown.
    QString valueText() const { return m_format(m_value); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    /// The user changed the value.
    void valueEdited(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Part
    {
        none,
        minus,
        value,
        plus,
    };
    Part partAt(qreal x) const;
    int snapped(int value) const;
    void edit(int value);
    QRectF pillRect() const;
    int captionWidth() const;

    QString m_caption;
    int m_minimum;
    int m_maximum;
    int m_step;
    int m_default;
    int m_value;
    std::function<QString(int)> m_format;
};
