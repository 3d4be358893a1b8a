// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

/// One song of a batch: the input file and the folder its stems go to.
struct BatchSong
{
    QString input; ///< absolute path of the audio file
    QString folderName; ///< "VELA Divud — NAME", numbered when another input has the same name
};

/// Which part of a batch this machine does: every `count`-th song starting at `index`.
struct BatchShard
{
    int index = 0;
    int count = 1;

    /// "K/N" with 0 <= K < N; nothing (and a reason in `error`) otherwise.
    static std::optional<BatchShard> parse(const QString& text, QString* error);
};

/// Turns the files and folders of a batch command into songs, in an order that every machine
/// of a sharded run agrees on. Blocking file-system reads; any thread.
class BatchPlan
{
public:
    /// The audio files named by `paths`: a file stands for itself, a folder for the audio files
    /// in it (hidden files skipped) and, with `recursive`, in its subfolders, except the output
    /// folder and stem folders of earlier runs. Absolute paths, sorted, each file once. Nothing
    /// (and the path in `error`) when a path does not exist.
    static std::optional<QStringList> collectInputs(
        const QStringList& paths, bool recursive, const QString& outputFolder, QString* error);
    /// True for a file name whose extension belongs to an audio type.
    static bool isAudioFileName(const QString& fileName);
    /// Names a folder for each input, in order: the first input called NAME gets
    /// "VELA Divud — NAME", later ones "VELA Divud — NAME (2)", "(3)"… never a name taken before.
    static QList<BatchSong> assignFolders(const QStringList& inputs);
    /// The songs of one shard, in order.
    static QList<BatchSong> shard(const QList<BatchSong>& songs, BatchShard shard);
};
