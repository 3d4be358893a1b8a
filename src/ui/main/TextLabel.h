// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

/// One line of text in a font and colour, cut with "…" when the space offered is narrower than
/// the text (file and folder names). Main thread only.
class TextLabel : public QWidget
{
    Q_OBJECT

public:
    TextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    /// Extra space between letters, in points.
    void setLetterSpacing(qreal spacing);
    /// The text as it fits the current width.
    QString shownText() const { return m_shownText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshShownText();

    QString m_text;
    QString m_shownText;
    QFont m_font;
    QColor m_color;
};
