// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiHarness.h"

#include "ui/components/SymbolButton.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/log/LogTextView.h"
#include "ui/log/LogView.h"
#include "ui/log/LogWindowPresenter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Returns the first child of type T, in findChildren order, whose accessible name or visible text
// equals the given string, so symbol-only buttons are found by their accessible name and labelled
// ones by their text.
template<typename T> T* findButton(QWidget& parent, const QString& accessibleOrText)
{
    for (T* button : parent.findChildren<T*>()) {
        if (button->accessibleName() == accessibleOrText || button->text() == accessibleOrText)
            return button;
    }
    // No match yields nullptr, which the callers turn into a failed ASSERT_NE before clicking.
    return nullptr;
}

} // namespace

TEST(LogWindow, CopyAllPutsExactlyTheJoinedLogOnTheClipboard)
{
    UiHarness h;
    h.separator->appendLog(QStringLiteral("a"));
    h.separator->appendLog(QStringLiteral("b"));
    LogView view(h.separator);
    view.show();
    // The log window opens at a fixed 680 by 480, the same size that besidePosition is given in
    // the placement test below.
    EXPECT_EQ(view.size(), QSize(680, 480));

    // The separator stores each message with a bracketed prefix, so the expected view text is
    // built from what it stored rather than from the raw "a" and "b".
    const QStringList entries = h.separator->logMessages();
    ASSERT_EQ(entries.size(), 2);
    ASSERT_TRUE(entries[0].endsWith(QStringLiteral("] a")));
    ASSERT_TRUE(entries[1].endsWith(QStringLiteral("] b")));
    auto* text = view.findChild<LogTextView*>();
    ASSERT_NE(text, nullptr);
    // Entries are joined by a single newline with no trailing one; a trailing newline would also
    // show up as a third block below.
    EXPECT_EQ(text->toPlainText(), entries[0] + QLatin1Char('\n') + entries[1]);
    EXPECT_EQ(text->document()->blockCount(), 2);

    // Seeding the clipboard with other text makes sure the later comparison proves that the click
    // wrote it.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    auto* copy = findButton<SymbolTextButton>(view, QStringLiteral("Copy All"));
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), entries[0] + QLatin1Char('\n') + entries[1]);
    // After a copy the view enters a temporary "copied" state that relabels the same button and
    // swaps its symbol.
    EXPECT_TRUE(view.isShowingCopied());
    EXPECT_EQ(copy->text(), QStringLiteral("Copied!"));
    EXPECT_EQ(copy->symbolName(), QStringLiteral("checkmark"));

    // The copied state must clear by itself within five seconds and give the button back its
    // original label.
    QTRY_VERIFY_WITH_TIMEOUT(!view.isShowingCopied(), 5000);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy All"));
}

TEST(LogWindow, EmptyLogCopiesAnEmptyString)
{
    UiHarness h;
    LogView view(h.separator);
    QGuiApplication::clipboard()->setText(QStringLiteral("previous"));
    // Called directly on a view that was never shown: an empty log still overwrites the clipboard
    // with an empty string and still enters the copied state.
    view.copyAll();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_TRUE(view.isShowingCopied());
}

TEST(LogWindow, ClearEmptiesTheLogAndLaterEntriesStartAtTheTop)
{
    UiHarness h;
    for (int i = 0; i < 50; ++i)
        h.separator->appendLog(QStringLiteral("line %1").arg(i));
    LogView view(h.separator);
    view.show();
    auto* text = view.findChild<LogTextView*>();

    auto* clear = findButton<SymbolButton>(view, QStringLiteral("Clear"));
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(h.separator->logSize(), 0);
    // The view's text changes only after pending events run, so the test processes them before
    // reading it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(text->toPlainText().isEmpty());

    h.separator->appendLog(QStringLiteral("fresh"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(text->toPlainText().endsWith(QStringLiteral("] fresh")));
    // A single block proves that the cleared document left no empty leading line above the new
    // entry.
    EXPECT_EQ(text->document()->blockCount(), 1);
}

TEST(LogWindow, UnchangedTextKeepsScrollAndSelectionAndNewLinesScrollToTheEnd)
{
    UiHarness h;
    for (int i = 0; i < 200; ++i)
        h.separator->appendLog(QStringLiteral("entry number %1").arg(i));
    LogView view(h.separator);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* text = view.findChild<LogTextView*>();
    QScrollBar* scroll = text->verticalScrollBar();
    EXPECT_EQ(scroll->value(), scroll->maximum()) << "opens at the newest line";
    // A positive maximum is needed for the scroll checks to mean anything; 200 entries overflow
    // the 480-pixel window.
    ASSERT_GT(scroll->maximum(), 0);

    // The user selects something and scrolls; the same text again changes nothing.
    QTextCursor cursor(text->document());
    cursor.setPosition(20);
    cursor.setPosition(40, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    scroll->setValue(3);
    // Setting the same text and re-emitting the change signal simulates a refresh with unchanged
    // content, which must keep both the scroll offset of 3 and the 20 to 40 selection.
    text->setText(text->toPlainText());
    Q_EMIT h.separator->logMessagesChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->value(), 3);
    EXPECT_EQ(text->textCursor().selectionStart(), 20);
    EXPECT_EQ(text->textCursor().selectionEnd(), 40);

    // A genuinely new entry does move the view, back to the bottom.
    h.separator->appendLog(QStringLiteral("newest"));
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->value(), scroll->maximum());
}

TEST(LogWindow, ShownExactlyWhileTheStateAsksAndClosingResetsIt)
{
    UiHarness h;
    QWidget window;
    window.resize(1140, 720);
    window.show();
    LogWindowPresenter presenter(&h.state, &window);
    // No log window exists until the state asks for one.
    EXPECT_EQ(presenter.logView(), nullptr);

    h.state.setShowLog(true);
    ASSERT_NE(presenter.logView(), nullptr);
    EXPECT_TRUE(presenter.logView()->isVisible());
    EXPECT_FALSE(presenter.logView()->isModal());
    EXPECT_EQ(presenter.logView()->windowModality(), Qt::NonModal);
    EXPECT_EQ(presenter.logView()->parentWidget(), &window);

    // The close button.
    auto* close = findButton<SymbolButton>(*presenter.logView(), QStringLiteral("Close"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(h.state.showLog());
    // Closing both clears showLog in the state and destroys the window, so the presenter hands
    // back nullptr again.
    EXPECT_EQ(presenter.logView(), nullptr);

    // Toggled from elsewhere (the menu command): shown, then hidden.
    h.state.setShowLog(true);
    ASSERT_NE(presenter.logView(), nullptr);
    // A leftover copied state would mean the old window had been reused instead of a new one being
    // built.
    EXPECT_FALSE(presenter.logView()->isShowingCopied()) << "a fresh window each time";
    h.state.setShowLog(false);
    EXPECT_EQ(presenter.logView(), nullptr);
}

TEST(LogWindow, OpensBesideTheWindowWhereverThereIsRoom)
{
    // Worked cases with an 8-pixel gap: 100 + 1140 + 8 = 1248 on the right; 1400 - 8 - 680 = 712
    // on the left; with room on neither side, 2400 - 680 = 1720 puts the log over the window's
    // right edge; and a y of 1200 is pulled up to 1440 - 480 = 960.
    const QRect screen(0, 0, 2560, 1440);
    const QSize log(680, 480);
    struct Case
    {
        QRect window;
        QPoint expected;
    };
    const Case cases[] = {
        {QRect(100, 100, 1140, 720), QPoint(1248, 100)}, // room on the right
        {QRect(1400, 200, 1140, 720), QPoint(712, 200)}, // only on the left
        {QRect(200, 50, 2200, 1300), QPoint(1720, 50)}, // no room: over the trailing edge
        {QRect(100, 1200, 1140, 720), QPoint(1248, 960)}, // kept on the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogWindowPresenter::besidePosition(c.window, log, screen), c.expected) << c.window.x();
}

TEST(LogWindow, TheReadOnlyTextShowsNoCaret)
{
    UiHarness h;
    h.separator->appendLog(QStringLiteral("line"));
    LogView view(h.separator);
    view.show();
    LogTextView* text = view.findChild<LogTextView*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    // A zero cursor width hides the caret while keyboard selection stays enabled.
    EXPECT_EQ(text->cursorWidth(), 0);
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByKeyboard)
        << "still selectable by keyboard";
}
