// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

/// Text in a font and colour, wrapped at the width offered and cut with "…" after `maxLines`
/// lines (one line by default: names, titles). Line feeds in the text start new lines.
/// Main thread only.
class ClampedLabel : public QWidget
{
    Q_OBJECT

public:
    ClampedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    void setFont(const QFont& font);
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);
    /// With false, the label asks the layout for room for its whole text (its minimum width is
    /// its text's), so it is never cut; for short texts that must be read whole (times, names).
    void setElidable(bool elidable);
    /// The lines as drawn at the current width, the last one cut with "…" when the text is longer.
    const QStringList& shownLines() const { return m_lines; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    QStringList linesFor(qreal width) const;

    QString m_text;
    QFont m_font;
    QColor m_color;
    int m_maxLines = 1;
    bool m_elidable = true;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QStringList m_lines;
};
