// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

/// A choice offered in a save dialog beside the file name (a check box). The dialog shows
/// `label`, lets the user change `checked` only when `enabled`, and writes the answer back.
struct SaveDialogOption
{
    QString label;
    bool enabled = true;
    bool checked = false;
};

/// The dialogs and the file browser the application state needs. The desktop implements them
/// with QFileDialog and QDesktopServices; tests answer with canned values. Main thread only;
/// each call is modal and returns nothing when the user cancels.
class PlatformServices
{
public:
    virtual ~PlatformServices() = default;

    /// One existing file; `nameFilters` are QFileDialog filters ("Audio (*.mp3 *.wav)").
    virtual std::optional<QUrl> openFile(const QString& title, const QStringList& nameFilters) = 0;
    /// One existing file of any type, starting in the folder `startIn` (choosing an interpreter
    /// in the settings). By default the ordinary open dialog.
    virtual std::optional<QUrl> openExecutable(const QString& title, const QString& startIn)
    {
        Q_UNUSED(startIn);
        return openFile(title, {});
    }
    /// One folder, new folders allowed, starting in `startIn` when given.
    virtual std::optional<QUrl> chooseFolder(const QString& title, const std::optional<QUrl>& startIn) = 0;
    /// A file to write, proposing `proposedName` in the folder `startIn`; the dialog asks
    /// before replacing a file.
    virtual std::optional<QUrl> saveFile(const QString& title, const QString& proposedName,
        const QStringList& nameFilters, const QUrl& startIn)
        = 0;
    /// A file to write and which of `nameFilters` was selected when the user accepted (its
    /// index), for saves where the filter also chooses how the file is written. By default the
    /// ordinary save dialog, answering with the first filter.
    struct SaveAnswer
    {
        QUrl url;
        int filter = 0;
    };
    virtual std::optional<SaveAnswer> saveFileChoosingFilter(const QString& title,
        const QString& proposedName, const QStringList& nameFilters, const QUrl& startIn)
    {
        const std::optional<QUrl> url = saveFile(title, proposedName, nameFilters, startIn);
        if (!url)
            return std::nullopt;
        return SaveAnswer {*url, 0};
    }
    /// The same, with choices shown beside the file name; they keep their values when the
    /// dialog cannot show them.
    virtual std::optional<QUrl> saveFileWithOptions(const QString& title, const QString& proposedName,
        const QStringList& nameFilters, const QUrl& startIn, QList<SaveDialogOption>& options)
    {
        Q_UNUSED(options);
        return saveFile(title, proposedName, nameFilters, startIn);
    }
    /// Shows a folder in the file browser.
    virtual void revealFolder(const QUrl& folder) = 0;
};
