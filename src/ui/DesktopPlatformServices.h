// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PlatformServices.h"

#include <QPointer>
#include <QWidget>

/// The application state's dialogs as Qt file dialogs over the main window, and the output
/// folder shown in the desktop's file manager. Main thread only.
class DesktopPlatformServices : public PlatformServices
{
public:
    /// Dialogs are modal to `window` once it is set.
    void setWindow(QWidget* window) { m_window = window; }

    std::optional<QUrl> openFile(const QString& title, const QStringList& nameFilters) override;
    std::optional<QUrl> openExecutable(const QString& title, const QString& startIn) override;
    std::optional<QUrl> chooseFolder(const QString& title, const std::optional<QUrl>& startIn) override;
    std::optional<QUrl> saveFile(const QString& title, const QString& proposedName,
        const QStringList& nameFilters, const QUrl& startIn) override;
    std::optional<SaveAnswer> saveFileChoosingFilter(const QString& title, const QString& proposedName,
        const QStringList& nameFilters, const QUrl& startIn) override;
    std::optional<QUrl> saveFileWithOptions(const QString& title, const QString& proposedName,
        const QStringList& nameFilters, const QUrl& startIn, QList<SaveDialogOption>& options) override;
    void revealFolder(const QUrl& folder) override;

private:
    std::optional<SaveAnswer> runSaveDialog(const QString& title, const QString& proposedName,
        const QStringList& nameFilters, const QUrl& startIn, QList<SaveDialogOption>* options);

    QPointer<QWidget> m_window;
};
