// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QScrollArea;
class QScrollBar;

/// A thin vertical scroll bar drawn over the right edge of a scroll area, in the palette's
/// colours, shown only while the content is taller than the view. It mirrors the area's own
/// (hidden) vertical scroll bar: the wheel and the keyboard keep scrolling the area as before,
/// and the handle can be dragged or the track clicked. Main thread only.
class OverlayScrollBar : public QWidget
{
    Q_OBJECT

public:
    /// Drawn width of the handle; it widens under the pointer.
    static constexpr int kThickness = 6;
    static constexpr int kHoverThickness = 8;

    /// Puts a bar over `area`, whose own vertical scroll bar must be hidden (AlwaysOff).
    explicit OverlayScrollBar(QAbstractScrollArea* area);

    /// Adds the bar to `area` and keeps whatever gets the keyboard focus inside it scrolled
    /// into view.
    static OverlayScrollBar* attach(QScrollArea* area);

    /// The area's scroll bar this one mirrors.
    QScrollBar* source() const { return m_source; }
    /// The handle's rectangle in this widget's coordinates (empty while hidden).
    QRectF handleRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void place();
    void refresh();
    double pixelsPerStep() const;

    QPointer<QAbstractScrollArea> m_area;
    // What the filter watches, only ever compared: while the area is being destroyed its
    // children still send events, and it is no longer a scroll area to ask for its viewport.
    const QObject* m_watchedArea;
    const QObject* m_watchedViewport;
    QScrollBar* m_source;
    bool m_hovered = false;
    bool m_dragging = false;
    qreal m_dragStartY = 0.0;
    int m_dragStartValue = 0;
};
