// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/OverlayScrollBar.h"

#include "ui/components/Palette.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {
// The bar takes a little more than it draws, so it is easy to hit.
constexpr int kHitWidth = 12;
// The gap, in pixels, kept between the handle and the bar's top, bottom and right edges.
constexpr int kEdgeGap = 2;
// The handle never gets shorter than this, however tall the content is, so it stays easy to grab.
constexpr qreal kMinimumHandle = 24.0;
} // namespace

// The bar is parented to the area, not to its viewport, so it stays put over the viewport instead
// of moving with the scrolled content.
OverlayScrollBar::OverlayScrollBar(QAbstractScrollArea* area)
    : QWidget(area)
    , m_area(area)
    , m_watchedArea(area)
    , m_watchedViewport(area->viewport())
    , m_source(area->verticalScrollBar())
{
    setObjectName(QStringLiteral("OverlayScrollBar"));
    // No background is filled, so the content shows through everywhere except the drawn handle.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAccessibleName(QStringLiteral("Scroll bar"));
    // The area lays out its viewport after its own resize event, so follow the viewport too.
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    // A range change can show or hide the bar, so it goes through refresh; a value change only
    // moves the handle, so a repaint is enough.
    connect(m_source, &QScrollBar::rangeChanged, this, &OverlayScrollBar::refresh);
    connect(m_source, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    // Positioned once now, because the resize and show events the filter waits for may already
    // have passed.
    place();
    refresh();
}

OverlayScrollBar* OverlayScrollBar::attach(QScrollArea* area)
{
    // The bar is a child of the area and is deleted with it; using the bar as the connection's
    // context ends the focus hook at the same time.
    auto* bar = new OverlayScrollBar(area);
    // Tab (or a click) may move the focus to a row the view does not show; bring in the whole
    // row: the largest ancestor of the focused control that is still small beside the view.
    connect(qApp, &QApplication::focusChanged, bar, [area](QWidget*, QWidget* now) {
        QWidget* content = area->widget();
        if (!now || !content || !content->isAncestorOf(now))
            return;
        // For example, a 400-point viewport gives a limit of 100. The walk up from the focused
        // control stops at the content widget or at the first ancestor taller than 100, so a
        // 40-point row is shown whole but a 300-point panel is not.
        const int rowLimit = area->viewport()->height() / 4;
        QWidget* shown = now;
        for (QWidget* up = now->parentWidget(); up && up != content && up->height() <= rowLimit;
             up = up->parentWidget())
            shown = up;
        // With zero margins the area scrolls only as far as needed to bring that widget's
        // rectangle into view.
        area->ensureWidgetVisible(shown, 0, 0);
    });
    return bar;
}

bool OverlayScrollBar::eventFilter(QObject* watched, QEvent* event)
{
    const bool ours = watched == m_watchedArea || watched == m_watchedViewport;
    if (ours
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move
            || event->type() == QEvent::Show))
        place();
    // Events are only observed, never consumed, so the area and the viewport still handle them as
    // usual.
    return QWidget::eventFilter(watched, event);
}

void OverlayScrollBar::place()
{
    // m_area is a QPointer and becomes null once the area is destroyed.
    if (!m_area)
        return;
    const QRect viewport = m_area->viewport()->geometry();
    // QRect::right() is left + width − 1, so the bar covers exactly the viewport's last 12
    // columns, in the area's coordinates, which is where the viewport's geometry is given.
    setGeometry(viewport.right() + 1 - kHitWidth, viewport.top(), kHitWidth, viewport.height());
    // Raised because the viewport is a sibling created earlier and would otherwise paint over the
    // bar.
    raise();
}

void OverlayScrollBar::refresh()
{
    // When minimum equals maximum there is nothing to scroll, so the bar hides.
    setVisible(m_source->maximum() > m_source->minimum());
    update();
}

QRectF OverlayScrollBar::handleRect() const
{
    // Example: height 204 gives a track of 200. Range 600 and page 200 give a length of 200 × 200
    // / 800 = 50, and value 300 gives a fraction of 0.5, so the top is at 2 + 0.5 × 150 = 77.
    const int range = m_source->maximum() - m_source->minimum();
    if (range <= 0)
        return {};
    const qreal track = height() - 2.0 * kEdgeGap;
    // The page step is treated as at least 1, so a page step of 0 still yields a length, which the
    // 24-point minimum then applies to.
    const qreal page = std::max(m_source->pageStep(), 1);
    const qreal length = std::clamp(track * page / (range + page), kMinimumHandle, track);
    const qreal fraction = qreal(m_source->value() - m_source->minimum()) / range;
    const qreal thickness = (m_hovered || m_dragging) ? kHoverThickness : kThickness;
    return QRectF(width() - kEdgeGap - thickness, kEdgeGap + fraction * (track - length), thickness, length);
}

// Returns scroll-value units per pixel of handle travel, e.g. a range of 600 over 150 pixels of
// travel gives 4. It returns 0 when the handle fills the track.
double OverlayScrollBar::pixelsPerStep() const
{
    const QRectF handle = handleRect();
    const qreal travel = height() - 2.0 * kEdgeGap - handle.height();
    const int range = m_source->maximum() - m_source->minimum();
    return travel > 0 ? range / travel : 0.0;
}

void OverlayScrollBar::paintEvent(QPaintEvent*)
{
    const QRectF handle = handleRect();
    if (handle.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // While hovered or dragged, the handle is drawn in the lighter tertiary text colour.
    p.setBrush((m_hovered || m_dragging) ? Palette::textTertiary() : Palette::border());
    // A radius of half the width gives the handle fully round ends.
    const qreal radius = handle.width() / 2.0;
    p.drawRoundedRect(handle, radius, radius);
}

void OverlayScrollBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QRectF handle = handleRect();
    const qreal y = event->position().y();
    // A press on the handle records the starting y and value; moves are then measured from these,
    // not step by step, so rounding errors do not add up.
    if (y >= handle.top() && y <= handle.bottom()) {
        m_dragging = true;
        m_dragStartY = y;
        m_dragStartValue = m_source->value();
        update();
    } else {
        // A click on the track pages towards it.
        m_source->triggerAction(
            y < handle.top() ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
    }
    // Accepted in both cases, so the press does not reach the area underneath.
    event->accept();
}

void OverlayScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    // Each move sets an absolute value from the press point; QAbstractSlider::setValue keeps the
    // result within the range.
    const double delta = (event->position().y() - m_dragStartY) * pixelsPerStep();
    m_source->setValue(m_dragStartValue + int(std::lround(delta)));
    event->accept();
}

void OverlayScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return QWidget::mouseReleaseEvent(event);
    // Ending the drag narrows the handle back, unless the pointer is still over the bar.
    m_dragging = false;
    update();
    event->accept();
}

// The same event object goes to the hidden source bar, which scrolls by its own single step.
void OverlayScrollBar::wheelEvent(QWheelEvent* event)
{
    // The wheel over the bar scrolls the list as it does anywhere else on it.
    QApplication::sendEvent(m_source, event);
}

void OverlayScrollBar::enterEvent(QEnterEvent* event)
{
    // The hover flag widens the handle from 6 to 8 through handleRect.
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void OverlayScrollBar::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}
