// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMarginsF>

/// A button without platform chrome whose label is a symbol followed by a text, optionally on a
/// filled and/or outlined rounded rectangle. The owner sets every colour (they often depend on
/// more than the enabled state). Reached with Tab; a focus ring shows keyboard focus.
/// Main thread only.
class SymbolTextButton : public QAbstractButton
{
    Q_OBJECT

public:
    /// `symbol` at `symbolSize` points before `text` in `font`, both in `foreground`.
    SymbolTextButton(const QString& symbol, qreal symbolSize, const QString& text, const QFont& font,
        const QColor& foreground, QWidget* parent = nullptr);

    QString symbolName() const { return m_symbol; }
    void setSymbolName(const QString& name);
    void setLabelText(const QString& text);
    QColor foreground() const { return m_foreground; }
    void setForeground(const QColor& color);
    /// Fill behind the label; an invalid colour for none.
    void setFill(const QColor& color);
    QColor fill() const { return m_fill; }
    /// Outline stroked inside the edge; an invalid colour or a zero width for none.
    void setBorder(const QColor& color, qreal width);
    /// Space around the label, the gap between symbol and text, the corner radius.
    void setPadding(qreal horizontal, qreal vertical);
    void setSpacing(qreal spacing);
    void setRadius(qreal radius);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_symbolSize;
    QFont m_font;
    QColor m_foreground;
    QColor m_fill;
    QColor m_border;
    qreal m_borderWidth = 0.0;
    qreal m_horizontalPadding = 0.0;
    qreal m_verticalPadding = 0.0;
    qreal m_spacing = 6.0;
    qreal m_radius = 0.0;
};
