// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/WaveformView.h"

#include "ui/components/LinearScale.h"
#include "ui/components/Palette.h"
#include "ui/mixer/WaveformPainter.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kHeight = 32;
} // namespace

WaveformView::WaveformView(const QColor& color, QWidget* parent)
    : SongTimelineView(parent)
    , m_color(color)
{
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Waveform"));
}

void WaveformView::setEnvelope(PeakEnvelopePtr envelope, double songSeconds)
{
    m_envelope = std::move(envelope);
    m_songSeconds = songSeconds;
    recomputeColumns();
    update();
}

QSize WaveformView::sizeHint() const
{
    return QSize(240, kHeight);
}

QSize WaveformView::minimumSizeHint() const
{
    return QSize(40, kHeight);
}

double WaveformView::fractionAt(qreal x) const
{
    return LinearScale(0.0, 1.0, width()).valueAt(x);
}

void WaveformView::recomputeColumns()
{
    if (m_envelope)
        m_columns = WaveformPainter::columns(*m_envelope, m_songSeconds, width());
    else
        m_columns.clear();
}

void WaveformView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    recomputeColumns();
}

void WaveformView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_envelope) {
        event->ignore();
        return;
    }
    m_dragging = true;
    m_dragFraction = fractionAt(event->position().x());
    update();
}

void WaveformView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        event->ignore();
        return;
    }
    m_dragFraction = fractionAt(event->position().x());
    update();
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging) {
        event->ignore();
        return;
    }
    m_dragging = false;
    update();
    Q_EMIT seekRequested(fractionAt(event->position().x()));
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF area = rect();
    WaveformPainter::paintLoop(p, area, loopStart(), loopEnd(), loopActive());
    WaveformPainter::paintPeaks(p, area.adjusted(0, 2, 0, -2), m_columns, m_color, playedFraction());
    if (m_dragging) {
        const qreal x = m_dragFraction * width();
        p.fillRect(QRectF(x - 0.75, 0, 1.5, height()), Palette::textPrimary());
    }
}
