// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PlatformServices.h"

#include <QStringList>
#include <functional>

/// Dialogs answered with values the test sets beforehand. Every question is recorded: the
/// titles in order, the last filters, proposal and start folders, and the folders revealed.
class CannedDialogs : public PlatformServices
{
public:
    std::optional<QUrl> fileAnswer;
    std::optional<QUrl> executableAnswer;
    std::optional<QUrl> folderAnswer;
    std::optional<QUrl> saveAnswer;
    /// The filter left selected in a save dialog that lets the user choose one.
    int saveFilterAnswer = 0;
    /// What the save dialog ticks of the choices it offers (by position; the enabled ones only).
    QList<bool> optionAnswers;
    /// Runs while the save dialog is "open", before it answers.
    std::function<void()> whileSaveDialogOpen;

    QStringList titles;
    QStringList filters;
    QString proposedName;
    QString executableStart;
    std::optional<QUrl> folderStart;
    QUrl saveStart;
    int saveCalls = 0;
    /// The choices the last save dialog offered, as offered.
    QList<SaveDialogOption> offeredOptions;
    QList<QUrl> revealed;

    std::optional<QUrl> openFile(const QString& title, const QStringList& nameFilters) override
    {
        titles.append(title);
        filters = nameFilters;
        return fileAnswer;
    }
    std::optional<QUrl> openExecutable(const QString& title, const QString& startIn) override
    {
        titles.append(title);
        executableStart = startIn;
        return executableAnswer;
    }
    std::optional<QUrl> chooseFolder(const QString& title, const std::optional<QUrl>& startIn) override
    {
        titles.append(title);
        folderStart = startIn;
        return folderAnswer;
    }
    std::optional<QUrl> saveFile(const QString& title, const QString& proposed,
        const QStringList& nameFilters, const QUrl& startIn) override
    {
        titles.append(title);
        proposedName = proposed;
        saveStart = startIn;
        filters = nameFilters;
        ++saveCalls;
        if (whileSaveDialogOpen)
            whileSaveDialogOpen();
        return saveAnswer;
    }
    std::optional<SaveAnswer> saveFileChoosingFilter(const QString& title, const QString& proposed,
        const QStringList& nameFilters, const QUrl& startIn) override
    {
        const std::optional<QUrl> url = saveFile(title, proposed, nameFilters, startIn);
        if (!url)
            return std::nullopt;
        return SaveAnswer {*url, saveFilterAnswer};
    }
    std::optional<QUrl> saveFileWithOptions(const QString& title, const QString& proposed,
        const QStringList& nameFilters, const QUrl& startIn, QList<SaveDialogOption>& options) override
    {
        offeredOptions = options;
        for (qsizetype i = 0; i < options.size() && i < optionAnswers.size(); ++i) {
            if (options[i].enabled)
                options[i].checked = optionAnswers[i];
        }
        return saveFile(title, proposed, nameFilters, startIn);
    }
    void revealFolder(const QUrl& folder) override { revealed.append(folder); }
};
