// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class AppState;
class ClampedLabel;
class LinkButton;
class StatusIndicator;
class SymbolButton;
class VLProgressBar;

/// The top of the mixer panel: a status light, the stage's title in the interface language with
/// the failure text or the number of loaded stems below it (two lines at most), and while a
/// separation runs the model name and a progress bar; last the button that opens the log. When
/// the stems are ready but cannot be played, the title says why; after an export, the subtitle
/// says what was written, with a link to its folder.
/// Redraws on the state's and the separation engine's change signals. Main thread only.
class StatusHeaderView : public QWidget
{
    Q_OBJECT

public:
    explicit StatusHeaderView(AppState* state, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    /// The subtitle's lines as drawn (cut after two).
    QStringList subtitleLines() const;
    StatusIndicator* indicator() const { return m_indicator; }
    VLProgressBar* progressBar() const { return m_progress; }
    /// The model name shown above the bar; empty when hidden.
    QString modelName() const;
    SymbolButton* logButton() const { return m_logButton; }
    /// Opens the folder of the last export; shown with an export notice.
    LinkButton* revealExportButton() const { return m_revealExport; }

    QSize minimumSizeHint() const override;

private:
    void refresh();
    void refreshLogButton();

    AppState* m_state;
    StatusIndicator* m_indicator;
    ClampedLabel* m_title;
    ClampedLabel* m_subtitle;
    QWidget* m_progressColumn;
    ClampedLabel* m_model;
    VLProgressBar* m_progress;
    LinkButton* m_revealExport;
    SymbolButton* m_logButton;
};
