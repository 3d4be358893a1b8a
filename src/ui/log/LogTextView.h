// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPlainTextEdit>

/// The log's text area: read-only, selectable, monospaced 11-point text in the secondary colour on
/// the background colour, wrapped at the view's width, inset 12 left and right and 10 top and
/// bottom. Main thread only.
class LogTextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit LogTextView(QWidget* parent = nullptr);

    /// Shows `text`. The same text as shown changes nothing (scroll position and selection stay);
    /// any other text replaces it and scrolls to the end so the newest line is visible.
    void setText(const QString& text);
};
