// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class AppState;

/// The stems `mix` and `stem-file` take: stem files, folders of them, or one stem file
/// (.stem.m4a) whose four stems become the tracks.
class StemInputs
{
public:
    /// Takes one positional argument; returns a usage error text, or an empty string.
    QString take(const QString& arg);
    /// A usage error text when the arguments together make no set of stems, else an empty string.
    QString check() const;
    /// The stem file given, if one was.
    const std::optional<QUrl>& stemFile() const { return m_stemFile; }
    /// Every file given: the stems, or the stem file.
    QList<QUrl> sources() const { return m_stemFile ? QList<QUrl> {*m_stemFile} : m_files; }

    /// Makes the stems the loaded tracks of `state`. Prints the failure and returns false when
    /// they cannot be loaded.
    bool load(AppState& state) const;

private:
    QList<QUrl> m_files;
    std::optional<QUrl> m_stemFile;
    bool m_severalStemFiles = false;
};
