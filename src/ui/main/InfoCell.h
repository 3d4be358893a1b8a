// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QWidget>

/// One fact of the input file: a small spaced-out label ("SR") over its value ("44.1 kHz"),
/// centred in the width the cell is given. Main thread only.
class InfoCell : public QWidget
{
    Q_OBJECT

public:
    InfoCell(const QString& label, const QString& value, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QString value() const { return m_value; }
    void setValue(const QString& value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QString m_value;
    QFont m_labelFont;
    QFont m_valueFont;
};
