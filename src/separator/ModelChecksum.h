// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

/// What a checkpoint's SHA-256 must be: the full digest where the catalogue gives one, else the
/// prefix the published name carries. Files named without either are taken as they are.
/// Blocking (files are read whole); any thread.
namespace ModelChecksum {

/// Whether only the name's prefix is known for `fileName` (and so only it can be checked).
bool onlyPrefixKnown(const QString& fileName);
/// Whether `digest` (the SHA-256 as lowercase hex) is right for `fileName`.
bool matches(const QString& fileName, const QByteArray& digest);
/// Whether the file at `path` is right for `fileName`; false also when it cannot be read.
bool fileMatches(const QString& path, const QString& fileName);

} // namespace ModelChecksum
