// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/PrimaryButton.h"

#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolIcons.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
constexpr int kTitleSize = 13;
constexpr qreal kIconSize = 14.0;
constexpr qreal kSpacing = 6.0;
constexpr qreal kVerticalPadding = 11.0;
constexpr qreal kHorizontalPadding = 16.0;
constexpr qreal kRadius = 10.0;
constexpr qreal kPressedOpacity = 0.8;
} // namespace

// The fill starts as the accent until setColor changes it.
PrimaryButton::PrimaryButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , m_color(Palette::accent())
    , m_font(Fonts::system(kTitleSize, QFont::DemiBold))
{
    setText(title);
    // StrongFocus lets a click take focus as well as Tab, unlike the toggles; the focused button
    // draws the white ring in paintEvent.
    setFocusPolicy(Qt::StrongFocus);
    // The width stretches to whatever the layout offers, while the height stays fixed at the hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Sets the fill and label colours for the enabled state the button is created in.
    refreshColors();
}

void PrimaryButton::setTitle(const QString& title)
{
    // An unchanged title skips the relayout.
    if (title == text())
        return;
    setText(title);
    // The hint's width depends on the text, so the layout has to ask for it again.
    updateGeometry();
}

void PrimaryButton::setIconName(const QString& name)
{
    if (name == m_iconName)
        return;
    m_iconName = name;
    updateGeometry();
    update();
}

void PrimaryButton::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    refreshColors();
}

void PrimaryButton::refreshColors()
{
    // A disabled button shows the raised fill with a tertiary label; m_color is kept and comes
    // back once the button is enabled again.
    m_fill = isEnabled() ? m_color : Palette::raised();
    m_labelColor = isEnabled() ? Palette::textPrimary() : Palette::textTertiary();
    update();
}

void PrimaryButton::changeEvent(QEvent* event)
{
    // EnabledChange also arrives when a disabled parent changes this button's effective state, so
    // the colours follow that too.
    if (event->type() == QEvent::EnabledChange)
        refreshColors();
    QAbstractButton::changeEvent(event);
}

QSize PrimaryButton::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    // Example: a 100-wide title with an icon gives 100 + 14 + 6 = 120, plus 2 × 16 of padding, for
    // a width of 152; the height is max(font height, 14) + 22.
    qreal labelWidth = metrics.horizontalAdvance(text());
    if (!m_iconName.isEmpty())
        labelWidth += kIconSize + kSpacing;
    const qreal labelHeight = std::max(metrics.height(), kIconSize);
    return QSize(static_cast<int>(std::ceil(labelWidth + 2 * kHorizontalPadding)),
        static_cast<int>(std::ceil(labelHeight + 2 * kVerticalPadding)));
}

QSize PrimaryButton::minimumSizeHint() const
{
    // The minimum is a square of the hint's height, so a layout may squeeze the width down to that
    // whatever the title's length.
    return QSize(sizeHint().height(), sizeHint().height());
}

void PrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    // When pressed, only the fill is drawn at 0.8 opacity; the opacity is reset before the ring
    // and label so they stay at full strength.
    if (isDown())
        p.setOpacity(kPressedOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    p.drawRoundedRect(box, kRadius, kRadius);
    p.setOpacity(1.0);

    if (hasFocus()) {
        p.setPen(QPen(Palette::withOpacity(Palette::textPrimary(), 0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        // Inset by 1.5 with the radius reduced by the same amount, so the ring follows the corners
        // inside the fill.
        p.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), kRadius - 1.5, kRadius - 1.5);
    }

    const QFontMetricsF metrics(m_font);
    const qreal textWidth = metrics.horizontalAdvance(text());
    const bool hasIcon = !m_iconName.isEmpty();
    const qreal labelWidth = textWidth + (hasIcon ? kIconSize + kSpacing : 0.0);
    // The icon and the title are centred together as one block; x starts at that block's left
    // edge.
    qreal x = box.center().x() - labelWidth / 2.0;
    if (hasIcon) {
        const QRectF iconRect(x, box.center().y() - kIconSize / 2.0, kIconSize, kIconSize);
        SymbolIcons::paint(p, iconRect, m_iconName, m_labelColor);
        x += kIconSize + kSpacing;
    }
    p.setFont(m_font);
    p.setPen(m_labelColor);
    // The extra point of width keeps rounding in the measured advance from clipping the last
    // glyph.
    p.drawText(QRectF(x, box.top(), textWidth + 1.0, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
