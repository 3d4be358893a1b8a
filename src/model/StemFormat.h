// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <optional>

/// The file format separated stems are written in. Declaration order is the order of the picker.
enum class StemFormat
{
    wav16,
    wav24,
    flac, ///< 24-bit, lossless compressed
};

namespace StemFormats {
/// All formats in picker order.
const QList<StemFormat>& allCases();
/// "wav16", "wav24" or "flac": the stored setting and the `--format` value of the command line and the
/// script.
QString rawValue(StemFormat format);
/// The format for a raw value, or nothing for any other string.
std::optional<StemFormat> fromRawValue(const QString& raw);
/// "WAV 16-bit", "WAV 24-bit" or "FLAC", as the picker shows it.
QString displayName(StemFormat format);
/// ".wav" or ".flac": the extension of the stem files written in `format`.
QString fileExtension(StemFormat format);
/// The sample resolution of the stem files: 16 or 24.
int bitDepth(StemFormat format);
} // namespace StemFormats
