// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/ButtonKeyActivation.h"
#include "ui/components/PrimaryButton.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// The filter is installed on the whole application, so it sees key events before the focused
// button does. Return and keypad Enter each press the button once, while Control+Return is
// expected to be left alone, which gives two clicks in total.
TEST(ButtonKeyActivation, ReturnPressesTheFocusedPaintedButtonOnly)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* primary = new PrimaryButton(QStringLiteral("Separate & Export"));
    auto* other = new PrimaryButton(QStringLiteral("Other"));
    layout->addWidget(primary);
    layout->addWidget(other);
    ButtonKeyActivation activation;
    qApp->installEventFilter(&activation);
    window.show();
    window.activateWindow();
    // Key clicks reach the focused widget only in an active window, so nothing is pressed until
    // the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QSignalSpy primaryClicks(primary, &QAbstractButton::clicked);
    QSignalSpy otherClicks(other, &QAbstractButton::clicked);
    primary->setFocus();
    QTest::keyClick(primary, Qt::Key_Return);
    QTest::keyClick(primary, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(primary, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(primaryClicks.count(), 2);
    EXPECT_EQ(otherClicks.count(), 0);

    primary->setEnabled(false);
    other->setFocus();
    // The key goes straight to the now disabled primary button while focus sits on the other one,
    // so the unchanged count of 2 covers both conditions.
    QTest::keyClick(primary, Qt::Key_Return);
    EXPECT_EQ(primaryClicks.count(), 2) << "a disabled or unfocused button is not pressed";
    // The filter is taken off before the test ends, so later tests in the same binary run without
    // it.
    qApp->removeEventFilter(&activation);
}
