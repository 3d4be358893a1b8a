// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class AppState;
class ClampedLabel;
class LinkButton;
class QStackedLayout;
class QVariantAnimation;
class SymbolButton;
class SymbolView;

/// The input file's drop zone: 100 high with a dashed outline and the drop prompt while no file
/// is loaded, 52 high with a solid teal outline and the file's name and format once one is (the
/// height eases between the two). A drag carrying a file tints it; a drop loads the first file.
/// Main thread only.
class FileDropZoneView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kEmptyHeight = 100;
    static constexpr int kLoadedHeight = 52;

    explicit FileDropZoneView(AppState* state, QWidget* parent = nullptr);

    /// A drag with a file is over the zone.
    bool isDropTargeted() const { return m_isDropTargeted; }
    /// The height the zone has, or is easing towards.
    int targetHeight() const { return m_hasFile ? kLoadedHeight : kEmptyHeight; }
    /// The loaded layer (name, details, change button) is shown rather than the prompt.
    bool showsLoadedContent() const { return m_hasFile; }
    /// The outline is dashed (no file) rather than solid.
    bool isOutlineDashed() const { return !m_hasFile; }
    /// The loaded layer's detail line, e.g. "MP3 · 3:25".
    QString detailText() const;
    LinkButton* chooseLink() const { return m_chooseLink; }
    SymbolButton* changeButton() const { return m_changeButton; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* makeEmptyContent();
    QWidget* makeLoadedContent();
    void refreshFile();
    void refreshTexts();
    void refreshColors();
    void refreshActions();
    void setDropTargeted(bool targeted);
    void moveToHeight(int height);

    AppState* m_state;
    bool m_hasFile = false;
    bool m_isDropTargeted = false;
    QColor m_fill;
    QColor m_outline;
    QStackedLayout* m_layers = nullptr;
    QWidget* m_emptyContent = nullptr;
    QWidget* m_loadedContent = nullptr;
    SymbolView* m_dropSymbol = nullptr;
    ClampedLabel* m_prompt = nullptr;
    ClampedLabel* m_orWord = nullptr;
    LinkButton* m_chooseLink = nullptr;
    ClampedLabel* m_fileName = nullptr;
    ClampedLabel* m_fileDetail = nullptr;
    SymbolButton* m_changeButton = nullptr;
    QVariantAnimation* m_heightAnimation = nullptr;
};
