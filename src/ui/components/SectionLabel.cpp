// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/SectionLabel.h"

#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kSize = 10;
constexpr qreal kLetterSpacing = 1.4;
// Capitals with accents on top reach above the font's ascent in some fonts; the label makes room
// for them in every language, so switching languages does not move the panel.
const QString kTallCapitals = QStringLiteral("ÉÈÀÂÊÎÔÛÄÖÜÅÑ");

// Distance from the label's top to the baseline.
qreal baselineOf(const QFont& font)
{
    const QFontMetricsF metrics(font);
    return std::max(metrics.ascent(), -metrics.tightBoundingRect(kTallCapitals).top() + 1.0);
}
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
        static_cast<int>(std::ceil(baselineOf(m_font) + metrics.descent())));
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
    const qreal textHeight = baselineOf(m_font) + QFontMetricsF(m_font).descent();
    const qreal top = (height() - textHeight) / 2.0;
    p.drawText(QPointF(0.0, top + baselineOf(m_font)), m_shownText);
}
