// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/LogoHeaderView.h"

#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
// Padding around the content, the gap between logo and subtitle, the drawn image height, and the
// font sizes of the word logo and the subtitle.
constexpr int kTopPadding = 20;
constexpr int kSidePadding = 20;
constexpr int kBottomPadding = 12;
constexpr qreal kSpacing = 4.0;
constexpr qreal kImageHeight = 36.0;
constexpr int kLogoSize = 28;
constexpr int kSubtitleSize = 11;
const QString kFirstWord = QStringLiteral("VELA");
const QString kSecondWord = QStringLiteral(" Divud");
const QString kSubtitle = QStringLiteral("AI Stem Separator");
} // namespace

// If the image resource fails to load, m_image stays null, and logoSize, paintEvent and showsImage
// all switch to the word logo.
LogoHeaderView::LogoHeaderView(QWidget* parent)
    : QWidget(parent)
    , m_image(QStringLiteral(":/veladivud.png"))
    , m_boldFont(Fonts::system(kLogoSize, QFont::Black))
    , m_thinFont(Fonts::system(kLogoSize, QFont::Thin))
    , m_subtitleFont(Fonts::system(kSubtitleSize))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("VELA Divud, ") + kSubtitle);
}

// The image is scaled to 36 high with its aspect kept: a 200×72 image gives 100×36. The word logo
// is both advances side by side, as tall as the taller of the two lines.
QSizeF LogoHeaderView::logoSize() const
{
    if (!m_image.isNull()) {
        const QSizeF image = m_image.deviceIndependentSize();
        return QSizeF(image.width() * kImageHeight / image.height(), kImageHeight);
    }
    const QFontMetricsF bold(m_boldFont);
    const QFontMetricsF thin(m_thinFont);
    return QSizeF(bold.horizontalAdvance(kFirstWord) + thin.horizontalAdvance(kSecondWord),
        std::max(bold.height(), thin.height()));
}

// The width is the wider of logo and subtitle plus 20 on each side. The height stacks top padding,
// logo, gap, subtitle line and bottom padding.
QSize LogoHeaderView::sizeHint() const
{
    const QFontMetricsF subtitle(m_subtitleFont);
    const QSizeF logo = logoSize();
    const qreal width = std::max(logo.width(), subtitle.horizontalAdvance(kSubtitle)) + 2 * kSidePadding;
    const qreal height = kTopPadding + logo.height() + kSpacing + subtitle.height() + kBottomPadding;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

// The header is never squeezed below its content.
QSize LogoHeaderView::minimumSizeHint() const
{
    return sizeHint();
}

void LogoHeaderView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF logo = logoSize();
    const QRectF logoRect(kSidePadding, kTopPadding, logo.width(), logo.height());
    if (!m_image.isNull()) {
        p.drawPixmap(logoRect, m_image, QRectF(m_image.rect()));
    } else {
        const QFontMetricsF bold(m_boldFont);
        const QFontMetricsF thin(m_thinFont);
        // One baseline from the larger ascent keeps both weights on the same line.
        const qreal baseline = logoRect.top() + std::max(bold.ascent(), thin.ascent());
        p.setFont(m_boldFont);
        p.setPen(Palette::accent());
        p.drawText(QPointF(logoRect.left(), baseline), kFirstWord);
        p.setFont(m_thinFont);
        p.setPen(Palette::textPrimary());
        // The second word starts where the first word's advance ends.
        p.drawText(QPointF(logoRect.left() + bold.horizontalAdvance(kFirstWord), baseline), kSecondWord);
    }
    const QFontMetricsF subtitle(m_subtitleFont);
    p.setFont(m_subtitleFont);
    p.setPen(Palette::textTertiary());
    // The subtitle's baseline sits one ascent below the gap under the logo.
    p.drawText(QPointF(kSidePadding, logoRect.bottom() + kSpacing + subtitle.ascent()), kSubtitle);
}
