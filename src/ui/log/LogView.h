// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QTimer>

class LogTextView;
class SeparationEngine;
class SymbolTextButton;

/// The log window: a 680 × 480 window titled "Separation Log" that does not block the window it
/// belongs to, with the engine's log as plain text that can be read, selected, copied as a whole
/// ("Copy All") and cleared. The text follows the engine's log while open (rebuilt once per
/// event-loop turn). Texts are English in every interface language. Main thread only.
class LogView : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kCopiedFeedbackMs = 1500;

    LogView(SeparationEngine* engine, QWidget* parent = nullptr);

    /// The log as shown: the entries joined with a line feed.
    QString logText() const;
    /// True for 1.5 s after "Copy All".
    bool isShowingCopied() const { return m_copied; }

    QSize sizeHint() const override;

    /// Puts the whole log on the clipboard as plain text and shows "Copied!" for 1.5 s.
    void copyAll();
    /// Empties the engine's log.
    void clearLog();

private:
    void refreshText();
    void setCopied(bool copied);

    SeparationEngine* m_engine;
    LogTextView* m_text;
    SymbolTextButton* m_copyButton;
    QTimer m_refreshTimer;
    bool m_copied = false;
};
