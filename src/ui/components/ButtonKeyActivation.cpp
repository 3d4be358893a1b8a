// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/ButtonKeyActivation.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPushButton>

bool ButtonKeyActivation::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Only Return or Enter with no modifier other than Keypad passes, since Enter on the keypad
    // carries the keypad modifier.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || key->modifiers() & ~Qt::KeypadModifier)
        return false;
    // Push buttons and dialogs already handle Return themselves.
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || qobject_cast<QPushButton*>(button) || !button->hasFocus() || !button->isEnabled())
        return false;
    button->click();
    // Returning true consumes the key, so it reaches no other handler after the click.
    return true;
}
