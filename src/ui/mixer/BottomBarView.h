// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QWidget>

class AppState;
class SymbolTextButton;

/// The foot of the mixer panel: export the audible mix or a stem file (busy from the click until
/// the export has finished, save dialog included, so a second export cannot start meanwhile) and
/// open the output folder. Main thread only.
class BottomBarView : public QWidget
{
    Q_OBJECT

public:
    explicit BottomBarView(AppState* state, QWidget* parent = nullptr);

    /// True while an export started here runs.
    bool isExporting() const { return m_exporting != Export::none; }
    SymbolTextButton* exportButton() const { return m_export; }
    SymbolTextButton* exportStemFileButton() const { return m_exportStemFile; }
    SymbolTextButton* openFolderButton() const { return m_openFolder; }

    /// What the export button does: starts `saveMix` unless an export already runs.
    void exportMix();
    /// What the stem file button does: starts `saveStemFile` unless an export already runs.
    void exportStemFile();

private:
    enum class Export
    {
        none,
        mix,
        stemFile,
    };
    QCoro::Task<> runExport(Export what);
    void setExporting(Export what);
    void refresh();

    AppState* m_state;
    SymbolTextButton* m_export;
    SymbolTextButton* m_exportStemFile;
    SymbolTextButton* m_openFolder;
    Export m_exporting = Export::none;
};
