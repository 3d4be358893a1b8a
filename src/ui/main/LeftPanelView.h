// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// Forward declarations are enough, because this header holds only pointers to these types.
class ActionBlockView;
class AppState;
class FileDropZoneView;
class FileInfoView;
class OutputFolderView;
class OverlayScrollBar;
class QScrollArea;
class SectionLabel;
class StemHeaderRowView;
class StemSelectorView;

/// The input panel, 310 wide: a fixed head (logo and the separate action) over a scrolling
/// column with the input file, the output folder and the stem kinds to extract. Main thread only.
class LeftPanelView : public QWidget
{
    Q_OBJECT

public:
    // Used by setFixedWidth and by both size hints, so the panel keeps this width in any layout.
    static constexpr int kWidth = 310;

    explicit LeftPanelView(AppState* state, QWidget* parent = nullptr);

    // The accessors hand out child views owned through Qt parenting by this panel; each pointer is
    // assigned while the constructor runs.
    ActionBlockView* actionBlock() const { return m_actionBlock; }
    FileDropZoneView* dropZone() const { return m_dropZone; }
    FileInfoView* fileInfo() const { return m_fileInfo; }
    OutputFolderView* outputFolder() const { return m_outputFolder; }
    StemHeaderRowView* stemHeader() const { return m_stemHeader; }
    StemSelectorView* stemSelector() const { return m_stemSelector; }
    SectionLabel* inputTitle() const { return m_inputTitle; }
    SectionLabel* outputTitle() const { return m_outputTitle; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    OverlayScrollBar* scrollBar() const { return m_scrollBar; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QWidget* makeHead();
    QWidget* makeSections();
    void refreshFile();
    void refreshTexts();

    // Not owned here. It is read by refreshFile and refreshTexts and passed to every child view
    // that follows the state.
    AppState* m_state;
    ActionBlockView* m_actionBlock = nullptr;
    SectionLabel* m_inputTitle = nullptr;
    FileDropZoneView* m_dropZone = nullptr;
    FileInfoView* m_fileInfo = nullptr;
    SectionLabel* m_outputTitle = nullptr;
    OutputFolderView* m_outputFolder = nullptr;
    StemHeaderRowView* m_stemHeader = nullptr;
    StemSelectorView* m_stemSelector = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    OverlayScrollBar* m_scrollBar = nullptr;
};
