// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DesktopPlatformServices.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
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
    const auto answer = saveFileChoosingFilter(title, proposedName, nameFilters, startIn);
    return answer ? std::optional(answer->url) : std::nullopt;
}

std::optional<PlatformServices::SaveAnswer> DesktopPlatformServices::saveFileChoosingFilter(
    const QString& title, const QString& proposedName, const QStringList& nameFilters, const QUrl& startIn)
{
    QFileDialog dialog(m_window, title);
    if (startIn.isLocalFile())
        dialog.setDirectoryUrl(startIn);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters);
    // A name typed without an extension gets the first filter's first one ("wav", "stem.m4a").
    static const QRegularExpression firstExtension(QStringLiteral(R"(\*\.([^\s)]+))"));
    const QRegularExpressionMatch match = firstExtension.match(nameFilters.value(0));
    dialog.setDefaultSuffix(match.hasMatch() ? match.captured(1) : QStringLiteral("wav"));
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    return SaveAnswer {dialog.selectedUrls().constFirst(),
        std::max<int>(0, int(nameFilters.indexOf(dialog.selectedNameFilter())))};
}

void DesktopPlatformServices::revealFolder(const QUrl& folder)
{
    QDesktopServices::openUrl(folder);
}
