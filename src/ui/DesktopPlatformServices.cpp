// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DesktopPlatformServices.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

std::optional<QUrl> DesktopPlatformServices::openFile(const QString& title, const QStringList& nameFilters)
{
    QFileDialog dialog(m_window, title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(nameFilters);
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    return dialog.selectedUrls().constFirst();
}

std::optional<QUrl> DesktopPlatformServices::openExecutable(const QString& title, const QString& startIn)
{
    QFileDialog dialog(m_window, title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDirectory(startIn);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    return dialog.selectedUrls().constFirst();
}

std::optional<QUrl> DesktopPlatformServices::chooseFolder(
    const QString& title, const std::optional<QUrl>& startIn)
{
    QFileDialog dialog(m_window, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (startIn)
        dialog.setDirectoryUrl(*startIn);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    return dialog.selectedUrls().constFirst();
}

std::optional<QUrl> DesktopPlatformServices::saveFile(
    const QString& title, const QString& proposedName, const QStringList& nameFilters, const QUrl& startIn)
{
    QFileDialog dialog(m_window, title);
    if (startIn.isLocalFile())
        dialog.setDirectoryUrl(startIn);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters);
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    return dialog.selectedUrls().constFirst();
}

void DesktopPlatformServices::revealFolder(const QUrl& folder)
{
    QDesktopServices::openUrl(folder);
}
