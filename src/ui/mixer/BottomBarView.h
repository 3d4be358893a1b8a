// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QWidget>

class AppState;
class SymbolTextButton;

/// The foot of the mixer panel: export the audible mix or a stem file and open the output folder.
/// From the click until the export has finished (save dialog included) no second export can
/// start; the busy label, the stem file's percentage and its Cancel show only while the file is
/// being written. Main thread only.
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
    /// Stops a running stem file export; shown only while one runs.
    SymbolTextButton* cancelButton() const { return m_cancel; }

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
    SymbolTextButton* m_cancel;
    Export m_exporting = Export::none;
};
