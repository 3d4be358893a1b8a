// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

/// The separation models the built-in engine knows: where their files are published, what they
/// are (family, config, licence), which stems of a run they can make and what they cost here.
/// Demucs checkpoints are named SIGNATURE-HASH.th, the hash being the start of the file's
/// SHA-256; other publishers give a full digest or none (then the digest of the first download is
/// recorded and enforced). Entries from the file named by VELA_MODEL_CATALOG (models of your own)
/// come after the built-in ones and replace a built-in one of the same name. A plain table; any
/// thread.
struct ModelCatalog
{
    /// One stem of a run a model makes: the sum of some of its sources, or, with `fromInput`,
    /// the model's input minus that sum (the wet part a de-reverb model removes, say).
    struct Serve
    {
        QString stem;
        QStringList sources = {};
        bool fromInput = false;
    };

    struct Entry
    {
        QString name;
        /// Folder below the download root, or the https:// address of the publisher's folder.
        QString folder;
        /// Weight files in bag order: names in `folder`, or full https:// addresses.
        QStringList files;
        /// weights[model][source]; empty = all 1.
        std::vector<std::vector<float>> weights;
        /// Approximate download size in megabytes, config included, for texts; it also caps each
        /// file's download (see maxFileBytes), so keep it within a fifth of the real size.
        int megabytes = 0;
        /// The full SHA-256 of each file as the publisher gives it, in the order of `files`, the
        /// config's last; where none is given, Demucs names carry a prefix, and other files get
        /// the digest of their first download recorded (ModelStore).
        QStringList sha256 = {};
        /// The family ModelLoader builds it with; empty = "htdemucs" (Demucs packages).
        QString family = {};
        /// Shown in stage texts ("Separating vocals — Mel-Band RoFormer"); empty = the name.
        QString title = {};
        /// The YAML config of families that have one: a name in `folder` or an https:// address.
        QString config = {};
        /// The model's outputs in order.
        QStringList sources = {};
        /// What it can make for a run; empty = each source as the stem of the same name.
        QList<Serve> serves = {};
        /// The licence the publisher states, or "not stated".
        QString licence = {};
        /// The config's main facts in one line, for listings.
        QString facts = {};
        /// Wall seconds per second of audio on 2 threads, measured here with full-size weights
        /// at the config's overlap; 0 = not measured.
        double cost = 0.0;
        /// The config's overlap (how many chunks cover each stretch of audio), which the time
        /// grows with; 0 = not known or not applicable (Demucs).
        int overlap = 0;

        /// `title`, else `name`.
        QString displayName() const;
        /// The files as stored in the models folder: weights in bag order, then the config.
        QStringList localFiles() const;
        /// Every file to download, as in `files` then `config` (names or addresses).
        QStringList downloads() const;
        /// `serves`, or one per source when empty.
        QList<Serve> servedStems() const;
        /// How it makes `stem`; nothing when it cannot.
        std::optional<Serve> serving(const QString& stem) const;
        /// The publisher's SHA-256 of `localFile`, empty when none is given.
        QString publishedDigest(const QString& localFile) const;
    };

    static const QList<Entry>& entries();
    /// The entry named `name`, or nullptr.
    static const Entry* find(const QString& name);
    /// The root address the published Demucs checkpoints are downloaded from.
    static QString defaultRootUrl();
    /// The entry that lists `fileName`, or nullptr.
    static const Entry* findFile(const QString& fileName);
    /// The full SHA-256 (lowercase hex) the catalogue gives for `fileName`, or an empty string.
    static QString sha256(const QString& fileName);
    /// The most bytes one file of `entry` may take: its share of `megabytes` with room to spare
    /// (half as much again and 16 MB).
    static qint64 maxFileBytes(const Entry& entry);
    /// The SHA-256 prefix in a checkpoint's name ("955717e8-8726e21a.th" → "8726e21a"), or an
    /// empty string when the name carries none.
    static QString hashPrefix(const QString& fileName);
    /// The file name in a name or address ("https://x/y/model.ckpt" → "model.ckpt").
    static QString localName(const QString& fileOrAddress);
    /// Reads entries from a JSON file (an array of objects with the Entry's field names); the
    /// reason in `error` when it cannot. Unknown fields are an error, so a typo is not ignored.
    static QList<Entry> readFile(const QString& path, QString* error);
};
