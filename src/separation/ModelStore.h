// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/ModelCatalog.h"

#include <QString>
#include <optional>

/// Where the built-in engine's checkpoints live: our own models folder (downloads go there)
/// and, read only, the torch hub cache an earlier Demucs installation filled, whose files are
/// used in place. A plain value; blocking file-system calls; any thread.
class ModelStore
{
public:
    ModelStore(QString modelsDirectory, QString hubDirectory);

    /// The current user's folders; `modelsDirectory` replaces ours when not empty.
    static ModelStore forCurrentUser(const QString& modelsDirectory = {});
    /// $XDG_CACHE_HOME/vela-divud/models, else ~/.cache/vela-divud/models.
    static QString defaultModelsDirectory();
    /// $TORCH_HOME/hub/checkpoints, else $XDG_CACHE_HOME/torch/…, else ~/.cache/torch/….
    static QString defaultHubDirectory();

    const QString& modelsDirectory() const { return m_modelsDirectory; }
    const QString& hubDirectory() const { return m_hubDirectory; }

    /// The path of a checkpoint file: in our folder, else in the hub cache; nothing when absent.
    std::optional<QString> find(const QString& fileName) const;
    /// Every file of the model is present.
    bool hasModel(const ModelCatalog::Entry& entry) const;
    /// Bytes taken by the checkpoints in our folder (the hub cache is not ours).
    qint64 usedBytes() const;
    /// Deletes the model's files from our folder (never from the hub cache). False with a
    /// reason when a file could not be removed.
    bool remove(const ModelCatalog::Entry& entry, QString* error = nullptr) const;
    /// Deletes every checkpoint and leftover partial download from our folder.
    bool removeAll(QString* error = nullptr) const;

    /// The SHA-256 recorded at the first download of a file whose publisher gives none (kept
    /// in SHA256SUMS in our folder, as sha256sum writes it); nothing when none is recorded.
    std::optional<QString> recordedDigest(const QString& fileName) const;
    /// Records the digest of a file; false when the record cannot be written.
    bool recordDigest(const QString& fileName, const QString& digest) const;
    /// Wall seconds per second of audio a model took here the first time it ran; nothing
    /// before that. Kept in speeds.json in our folder.
    std::optional<double> measuredSpeed(const QString& model) const;
    /// Remembers a model's speed unless one is remembered already.
    void recordSpeed(const QString& model, double secondsPerSecond) const;

private:
    QString m_modelsDirectory;
    QString m_hubDirectory;
};
