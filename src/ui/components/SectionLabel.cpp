// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/SectionLabel.h"

#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
constexpr int kSize = 10;
constexpr qreal kLetterSpacing = 1.4;
} // namespace

SectionLabel::SectionLabel(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_font(Fonts::system(kSize, QFont::DemiBold))
{
    m_font.setLetterSpacing(QFont::AbsoluteSpacing, kLetterSpacing);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setTitle(title);
}

void SectionLabel::setTitle(const QString& title)
{
    m_title = title;
    m_shownText = title.toUpper();
    setAccessibleName(title);
    updateGeometry();
    update();
}

QSize SectionLabel::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_shownText))),
        static_cast<int>(std::ceil(metrics.height())));
}

QSize SectionLabel::minimumSizeHint() const
{
    return sizeHint();
}

void SectionLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(Palette::textTertiary());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_shownText);
}
