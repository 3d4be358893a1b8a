// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

/// A hairline rule half a point high in the border colour, as wide as its container offers.
/// The widget takes one pixel of height; the line covers its top half. Main thread only.
class VLDivider : public QWidget
{
    Q_OBJECT

public:
    explicit VLDivider(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
