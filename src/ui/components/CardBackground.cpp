// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/CardBackground.h"

#include "ui/components/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr qreal kRadius = 12.0;
constexpr qreal kBorderWidth = 0.5;
} // namespace

CardBackground::CardBackground(QWidget* content, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setContent(content);
}

void CardBackground::setContent(QWidget* content)
{
    if (content == m_content)
        return;
    delete m_content;
    m_content = content;
    if (m_content)
        layout()->addWidget(m_content);
}

void CardBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::surface());
    p.drawRoundedRect(outer, kRadius, kRadius);
    // Stroke inside the edge: the pen's centre line runs half its width inside the outline.
    const qreal inset = kBorderWidth / 2.0;
    p.setPen(QPen(Palette::border(), kBorderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outer.adjusted(inset, inset, -inset, -inset), kRadius - inset, kRadius - inset);
}
