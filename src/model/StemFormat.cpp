// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/StemFormat.h"

namespace StemFormats {

const QList<StemFormat>& allCases()
{
    // The list is built once; its order is the picker order and also the search order of
    // fromRawValue.
    static const QList<StemFormat> cases {StemFormat::wav16, StemFormat::wav24, StemFormat::flac};
    return cases;
}

QString rawValue(StemFormat format)
{
    // The switch covers every enumerator. The return after it is reached only for a value outside
    // the enum, and then yields the wav16 string.
    switch (format) {
    case StemFormat::wav16:
        return QStringLiteral("wav16");
    case StemFormat::wav24:
        return QStringLiteral("wav24");
    case StemFormat::flac:
        return QStringLiteral("flac");
    }
    return QStringLiteral("wav16");
}

// Each format is matched through its rawValue, so parsing and writing cannot drift apart. The
// match is case-sensitive: "WAV16" gives nothing.
std::optional<StemFormat> fromRawValue(const QString& raw)
{
    for (StemFormat format : allCases()) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

QString displayName(StemFormat format)
{
    switch (format) {
    case StemFormat::wav16:
        return QStringLiteral("WAV 16-bit");
    case StemFormat::wav24:
        return QStringLiteral("WAV 24-bit");
    case StemFormat::flac:
        return QStringLiteral("FLAC");
    }
    return {};
}

QString fileExtension(StemFormat format)
{
    // Every format other than flac writes WAV.
    return format == StemFormat::flac ? QStringLiteral(".flac") : QStringLiteral(".wav");
}

int bitDepth(StemFormat format)
{
    // Only wav16 is 16-bit; wav24 and flac both give 24.
    return format == StemFormat::wav16 ? 16 : 24;
}

} // namespace StemFormats
