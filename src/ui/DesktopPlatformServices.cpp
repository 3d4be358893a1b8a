// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DesktopPlatformServices.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QRegularExpression>
#include <QStandardPaths>

std::optional<QUrl> DesktopPlatformServices::openFile(const QString& title, const QStringList& nameFilters)
{
    QFileDialog dialog(m_window, title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(nameFilters);
    // "Audio files" alone reads better than the hundred patterns it stands for.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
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
    // Passes no options, so this dialog always uses the desktop's own dialog; only the chosen URL
    // is kept and the filter index is dropped.
    const auto answer = runSaveDialog(title, proposedName, nameFilters, startIn, nullptr);
    return answer ? std::optional(answer->url) : std::nullopt;
}

// Same dialog as saveFile, but returns the filter index too, so the caller can tell which format
// was picked.
std::optional<PlatformServices::SaveAnswer> DesktopPlatformServices::saveFileChoosingFilter(
    const QString& title, const QString& proposedName, const QStringList& nameFilters, const QUrl& startIn)
{
    return runSaveDialog(title, proposedName, nameFilters, startIn, nullptr);
}

std::optional<QUrl> DesktopPlatformServices::saveFileWithOptions(const QString& title,
    const QString& proposedName, const QStringList& nameFilters, const QUrl& startIn,
    QList<SaveDialogOption>& options)
{
    // The options are read for the boxes' starting state and written back only when the dialog is
    // accepted; on cancel they are left as they were.
    const auto answer = runSaveDialog(title, proposedName, nameFilters, startIn, &options);
    return answer ? std::optional(answer->url) : std::nullopt;
}

std::optional<PlatformServices::SaveAnswer> DesktopPlatformServices::runSaveDialog(const QString& title,
    const QString& proposedName, const QStringList& nameFilters, const QUrl& startIn,
    QList<SaveDialogOption>* options)
{
    QFileDialog dialog(m_window, title);
    QList<QCheckBox*> boxes;
    // A null or empty option list leaves the desktop's own dialog in use.
    if (options && !options->isEmpty()) {
        // The desktop's own dialog takes no extra controls: Qt's dialog carries them below
        // the file name, where the choice belongs.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        // If Qt's dialog has no grid layout, the boxes are still made and reported but are added
        // to no layout.
        auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
        for (const SaveDialogOption& option : std::as_const(*options)) {
            auto* box = new QCheckBox(option.label, &dialog);
            box->setChecked(option.checked);
            box->setEnabled(option.enabled);
            if (grid)
                grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
            boxes.append(box);
        }
    }
    // A start URL that is not a local file is ignored, and the dialog opens where Qt chooses.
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
    // Boxes were appended in the same order as the options, so index i matches. A disabled box is
    // reported unchecked whatever its state.
    for (qsizetype i = 0; i < boxes.size(); ++i)
        (*options)[i].checked = boxes[i]->isEnabled() && boxes[i]->isChecked();
    // indexOf gives −1 when the selected filter is not in the list; that is clamped to 0, the
    // first filter.
    return SaveAnswer {dialog.selectedUrls().constFirst(),
        std::max<int>(0, int(nameFilters.indexOf(dialog.selectedNameFilter())))};
}

void DesktopPlatformServices::revealFolder(const QUrl& folder)
{
    // Opens the folder URL with the desktop's default handler; whether that succeeds is not
    // checked.
    QDesktopServices::openUrl(folder);
}
