// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/StemSelectorRow.h"

#include "app/AppState.h"
#include "ui/components/Fonts.h"
#include "ui/components/OutlinedBox.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolIcons.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
// From the left a row holds padding, tick box, spacing, icon slot, spacing and name, then spacing
// plus "auto" on other, then padding. sizeHint and paintEvent both follow this order, so they must
// change together.
constexpr qreal kHorizontalPadding = 10.0;
constexpr qreal kVerticalPadding = 6.0;
constexpr qreal kSpacing = 8.0;
constexpr qreal kBoxSize = 16.0;
constexpr qreal kBoxRadius = 4.0;
constexpr qreal kBoxBorder = 0.5;
constexpr qreal kCheckSize = 9.0;
constexpr qreal kIconSize = 11.0;
constexpr qreal kIconSlot = 16.0;
constexpr qreal kRowRadius = 6.0;
// This is the opacity of the category colour laid over a selected row's background.
constexpr qreal kSelectedTint = 0.06;
const QString kAutoLabel = QStringLiteral("auto");
const QString kOtherId = QStringLiteral("other");
} // namespace

StemSelectorRow::StemSelectorRow(AppState* state, const StemCategory& category, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_category(category)
    , m_color(QColor::fromRgbF(category.colorRed, category.colorGreen, category.colorBlue))
    , m_autoFont(Fonts::system(10))
{
    // The other category's name uses the regular weight; every other kind uses Medium.
    m_nameFont = isOther() ? Fonts::system(12) : Fonts::system(12, QFont::Medium);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // "other" cannot be changed, so the keyboard skips it.
    setFocusPolicy(isOther() ? Qt::NoFocus : Qt::TabFocus);
    refresh();
}

bool StemSelectorRow::isOther() const
{
    return m_category.id == kOtherId;
}

void StemSelectorRow::refresh()
{
    // Refresh returns early when neither the selection nor the name changed. Refreshing every row
    // on each signal therefore costs little.
    const bool selected = m_state->selectedCategoryIDs().contains(m_category.id);
    const QString name = localizedName(m_category.id, m_state->language());
    if (selected == m_selected && name == m_name)
        return;
    // Only a name change alters sizeHint, so only then is the layout asked to query it again.
    if (name != m_name)
        updateGeometry();
    m_selected = selected;
    m_name = name;
    setAccessibleName(name);
    setAccessibleDescription(selected ? QStringLiteral("selected") : QStringLiteral("not selected"));
    update();
}

QRectF StemSelectorRow::tickBoxRect() const
{
    // Sub-stems shift right by kSubStemIndent (14). The box is centred vertically: a row 28 high
    // gives y = (28 - 16) / 2 = 6.
    const qreal x = kHorizontalPadding + (m_category.isSubStem() ? kSubStemIndent : 0);
    return QRectF(x, (height() - kBoxSize) / 2.0, kBoxSize, kBoxSize);
}

// The width fits the full name with no elision. For example, 2*10 + 16 + 8 + 16 + 8 = 68 plus the
// name's advance, plus 14 for a sub-stem, plus 8 and the "auto" advance on other. The height is
// the taller of box and text line, plus 6 above and below.
QSize StemSelectorRow::sizeHint() const
{
    const QFontMetricsF name(m_nameFont);
    const qreal content = std::max(kBoxSize, name.height());
    qreal width = 2 * kHorizontalPadding + kBoxSize + kSpacing + kIconSlot + kSpacing
        + name.horizontalAdvance(m_name);
    if (m_category.isSubStem())
        width += kSubStemIndent;
    if (isOther())
        width += kSpacing + QFontMetricsF(m_autoFont).horizontalAdvance(kAutoLabel);
    return QSize(
        static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(content + 2 * kVerticalPadding)));
}

// A zero minimum width lets the layout squeeze the row; paintEvent then elides the name to fit.
QSize StemSelectorRow::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

bool StemSelectorRow::event(QEvent* event)
{
    // The window's space-bar shortcut (play and pause) must not take Space from the focused control.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key to keyPressEvent instead of firing the
        // shortcut. Only unmodified Space is claimed.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void StemSelectorRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(rect());
    QPainterPath clip;
    // Clipping to the rounded rect keeps the selection tint from showing square corners.
    clip.addRoundedRect(row, kRowRadius, kRowRadius);
    p.setClipPath(clip);
    // The other row is never tinted, even though it is in the selection.
    if (m_selected && !isOther())
        p.fillRect(row, Palette::withOpacity(m_color, kSelectedTint));
    if (hasFocus()) {
        p.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.8), 1.5));
        p.setBrush(Qt::NoBrush);
        // The rect is inset by half the 1.5 pen width so the focus ring's stroke stays inside the
        // widget.
        p.drawRoundedRect(row.adjusted(0.75, 0.75, -0.75, -0.75), kRowRadius, kRowRadius);
    }

    const QRectF box = tickBoxRect();
    // When selected, the box is filled and bordered in the category colour and a white check is
    // centred in it. Otherwise it gets the raised fill and the border colour.
    OutlinedBox::paint(p, box, kBoxRadius, m_selected ? m_color : Palette::raised(),
        QPen(m_selected ? m_color : Palette::border(), kBoxBorder));
    if (m_selected) {
        const QRectF check(
            box.center().x() - kCheckSize / 2.0, box.center().y() - kCheckSize / 2.0, kCheckSize, kCheckSize);
        SymbolIcons::paint(p, check, QStringLiteral("checkmark"), Qt::white);
    }

    const qreal iconLeft = box.right() + kSpacing;
    const QRectF iconRect(
        iconLeft + (kIconSlot - kIconSize) / 2.0, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    SymbolIcons::paint(p, iconRect, m_category.icon, m_color);

    // On other, "auto" is first right-aligned against the right padding. The name's right edge
    // then moves left by its width plus spacing.
    qreal nameRight = width() - kHorizontalPadding;
    if (isOther()) {
        const qreal autoWidth = QFontMetricsF(m_autoFont).horizontalAdvance(kAutoLabel);
        p.setFont(m_autoFont);
        p.setPen(Palette::textTertiary());
        p.drawText(QRectF(nameRight - autoWidth, 0, autoWidth + 1, height()),
            Qt::AlignRight | Qt::AlignVCenter, kAutoLabel);
        nameRight -= autoWidth + kSpacing;
    }
    const qreal nameLeft = iconLeft + kIconSlot + kSpacing;
    const QFontMetricsF metrics(m_nameFont);
    p.setFont(m_nameFont);
    p.setPen(isOther() ? Palette::textSecondary() : Palette::textPrimary());
    // The width is clamped at 0, so a row narrower than its fixed parts draws no name instead of
    // using a negative rect. The name is elided to the same width.
    p.drawText(QRectF(nameLeft, 0, std::max(0.0, nameRight - nameLeft), height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(m_name, Qt::ElideRight, std::max(0.0, nameRight - nameLeft)));
}

void StemSelectorRow::mousePressEvent(QMouseEvent* event)
{
    // This records whether the press came from the left button; the release acts only on such a
    // press.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void StemSelectorRow::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    // The row toggles only when the left button went down and came up inside it, so dragging off
    // the row cancels the click.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void StemSelectorRow::keyPressEvent(QKeyEvent* event)
{
    // Space, Return and Enter without modifiers toggle the kind. Other keys, such as Tab moving
    // focus, go on to QWidget.
    if (event->modifiers() == Qt::NoModifier
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
            || event->key() == Qt::Key_Enter)) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StemSelectorRow::activate()
{
    // "other" is added to every request; it is never ticked or unticked by hand.
    if (isOther())
        return;
    // m_selected is not changed here. The new state arrives through refresh, which
    // StemSelectorView calls on selectedCategoryIDsChanged.
    m_state->toggleCategory(m_category);
}
