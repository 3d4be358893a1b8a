// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/components/CardBackground.h"

class AppState;
class ClampedLabel;
class LinkButton;
class SymbolButton;
class SymbolView;

/// The output folder on a card: its name and a change button once a folder is chosen, otherwise
/// "No folder selected" and a "Choose folder…" link. Main thread only.
class OutputFolderView : public CardBackground
{
    Q_OBJECT

public:
    explicit OutputFolderView(AppState* state, QWidget* parent = nullptr);

    /// The folder's last path component as shown; empty while no folder is set.
    QString shownFolderName() const;
    QColor folderSymbolColor() const;
    LinkButton* chooseFolderLink() const { return m_chooseLink; }
    SymbolButton* changeButton() const { return m_changeButton; }

private:
    void refresh();
    void refreshTexts();

    AppState* m_state;
    SymbolView* m_symbol;
    ClampedLabel* m_folderName;
    ClampedLabel* m_noFolder;
    SymbolButton* m_changeButton;
    LinkButton* m_chooseLink;
};
