// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/IconToggleButton.h"

#include "ui/components/Fonts.h"
#include "ui/components/OutlinedBox.h"
#include "ui/components/Palette.h"

#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr int kWidth = 30;
constexpr int kHeight = 20;
constexpr int kLabelSize = 10;
constexpr qreal kRadius = 5.0;
constexpr qreal kOutlineWidth = 0.5;
constexpr qreal kActiveFillOpacity = 0.18;
constexpr qreal kActiveOutlineOpacity = 0.5;
} // namespace

// An invalid colour, which is the default argument, falls back to the palette's accent, so a
// button built without a colour is still tinted.
IconToggleButton::IconToggleButton(const QString& label, const QColor& activeColor, QWidget* parent)
    : QAbstractButton(parent)
    , m_activeColor(activeColor.isValid() ? activeColor : Palette::accent())
    , m_font(Fonts::system(kLabelSize, QFont::Bold))
{
    // Checkable, so each press flips isChecked and emits toggled, which drives refreshColors.
    setCheckable(true);
    setText(label);
    setAccessibleName(label);
    setFixedSize(kWidth, kHeight);
    // Tab reaches it; a mouse press does not take focus away from the window's shortcuts.
    setFocusPolicy(Qt::TabFocus);
    // The colours are cached here and recomputed only on a toggle or a new active colour;
    // paintEvent only reads the cache.
    connect(this, &QAbstractButton::toggled, this, &IconToggleButton::refreshColors);
    // Needed once here because no toggled signal fires for the initial unchecked state.
    refreshColors();
}

void IconToggleButton::setLabel(const QString& label)
{
    setText(label);
    setAccessibleName(label);
}

void IconToggleButton::setActiveColor(const QColor& color)
{
    // Unlike the constructor, this setter stores an invalid colour as given instead of replacing
    // it with the accent.
    if (color == m_activeColor)
        return;
    m_activeColor = color;
    refreshColors();
}

void IconToggleButton::refreshColors()
{
    if (isChecked()) {
        m_textColor = m_activeColor;
        m_fill = Palette::withOpacity(m_activeColor, kActiveFillOpacity);
        m_outline = Palette::withOpacity(m_activeColor, kActiveOutlineOpacity);
    } else {
        m_textColor = Palette::textSecondary();
        m_fill = Palette::raised();
        m_outline = Palette::border();
    }
    update();
}

QSize IconToggleButton::sizeHint() const
{
    return QSize(kWidth, kHeight);
}

QSize IconToggleButton::minimumSizeHint() const
{
    return sizeHint();
}

bool IconToggleButton::event(QEvent* event)
{
    // Space toggles the focused button; the window's play/pause shortcut must not take it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only a bare Space is claimed; with any modifier the override goes to the base class and
        // the window's shortcuts can still take the key.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            event->accept();
            // Accepting the override makes Qt deliver Space as an ordinary key press, which
            // QAbstractButton turns into a toggle.
            return true;
        }
    }
    return QAbstractButton::event(event);
}

void IconToggleButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    // With focus the outline becomes primary white at width 1.0 instead of the 0.5-wide outline
    // colour, which serves as the focus ring.
    OutlinedBox::paint(p, box, kRadius, m_fill,
        QPen(hasFocus() ? Palette::textPrimary() : m_outline, hasFocus() ? 1.0 : kOutlineWidth));
    p.setFont(m_font);
    p.setPen(m_textColor);
    // The label is centred in the whole 30 × 20 box and is not elided, so a long label can be cut
    // off at the widget's edges.
    p.drawText(box, Qt::AlignCenter, text());
}
