// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/CardBackground.h"

#include "ui/components/OutlinedBox.h"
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
    // Setting the same widget again returns early; without this check the widget about to be
    // installed would be deleted.
    if (content == m_content)
        return;
    delete m_content;
    m_content = content;
    // A null content just leaves the card empty; adding to the layout makes the widget a child of
    // the card.
    if (m_content)
        layout()->addWidget(m_content);
}

void CardBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The whole widget rectangle is filled and outlined, so the content's padding sets the gap to
    // the border.
    OutlinedBox::paint(p, QRectF(rect()), kRadius, Palette::surface(), QPen(Palette::border(), kBorderWidth));
}
