// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/log/LogTextView.h"

#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"

#include <QScrollBar>

namespace {
constexpr int kFontSize = 11;
constexpr int kVerticalInset = 10;
constexpr int kHorizontalInset = 12;
} // namespace

LogTextView::LogTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Keyboard selection keeps working, but a blinking caret would suggest the text can be edited.
    setCursorWidth(0);
    setFrameShape(QFrame::NoFrame);
    setFont(Fonts::monospaced(kFontSize));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Long paths and pip's lines have no spaces to break at.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);

    QPalette p = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, Palette::background());
        p.setColor(group, QPalette::Window, Palette::background());
        p.setColor(group, QPalette::Text, Palette::textSecondary());
    }
    setPalette(p);
    setBackgroundVisible(false);

    // The document margin gives the top and bottom insets inside the scrolled text; the
    // viewport margins add the rest of the side insets.
    document()->setDocumentMargin(kVerticalInset);
    setViewportMargins(kHorizontalInset - kVerticalInset, 0, kHorizontalInset - kVerticalInset, 0);
    setAutoFillBackground(true);
}

void LogTextView::setText(const QString& text)
{
    if (toPlainText() == text)
        return;
    setPlainText(text);
    moveCursor(QTextCursor::End);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
