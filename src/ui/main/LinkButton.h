// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

/// A borderless text button (the panel's links: "Choose…", "All", "Cancel"): the text alone in
/// its colour, no frame or fill. Reached with Tab and pressed with Space; a thin underline shows
/// keyboard focus. Main thread only.
class LinkButton : public QAbstractButton
{
    Q_OBJECT

public:
    LinkButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setTitle(const QString& text);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont m_font;
    QColor m_color;
};
