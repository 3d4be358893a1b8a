// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// The texts the window shows while the built-in engine fetches a model and when that fails:
/// the model by its plain name and size, and, on failure, what to do next. The separator
/// reports files by their published names ("955717e8-8726e21a.th"); a user knows "htdemucs".
/// Any thread.
class ModelFailureText
{
public:
    /// "Downloading htdemucs (about 80 MB)" for a catalogue model, else "Downloading model".
    static QString downloading(const QString& model);

    /// The separator's failure `text` with advice added when it is a failed model download;
    /// any other text comes back as it is. `modelsDirectory` is where the models go; `running`
    /// the model the run asked for.
    static QString advised(const QString& text, const QString& modelsDirectory, const QString& running = {});

    /// The catalogue model a checkpoint file belongs to (`running` when it is one of its files),
    /// or the file name when none.
    static QString modelOfFile(const QString& fileName, const QString& running = {});
};
