// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QWidget>

class AppState;
class SymbolTextButton;

/// The foot of the mixer panel: export the audible mix (busy from the click until the export has
/// finished, save dialog included, so a second export cannot start meanwhile) and open the output
/// folder. Main thread only.
class BottomBarView : public QWidget
{
    Q_OBJECT

public:
    explicit BottomBarView(AppState* state, QWidget* parent = nullptr);

    /// True while an export started here runs.
    bool isExporting() const { return m_isExporting; }
    SymbolTextButton* exportButton() const { return m_export; }
    SymbolTextButton* openFolderButton() const { return m_openFolder; }

    /// What the export button does: starts `saveMix` unless an export already runs.
    void exportMix();

private:
    QCoro::Task<> runExport();
    void setExporting(bool exporting);
    void refresh();

    AppState* m_state;
    SymbolTextButton* m_export;
    SymbolTextButton* m_openFolder;
    bool m_isExporting = false;
};
