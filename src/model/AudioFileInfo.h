// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

/// Technical facts about the chosen input file, read once when it is adopted.
struct AudioFileInfo
{
    QUrl url;
    QString name; ///< last path component without its extension
    QString format; ///< the extension as written, without the dot; empty without one
    double durationSeconds = 0.0;
    double sampleRateHz = 44100.0;
    int channelCount = 2;
    /// False when the file could not be decoded (the facts above are then the defaults).
    bool readable = false;

    /// Probes a file. A file that cannot be decoded is still described, with 0 s, 44.1 kHz, stereo.
    /// Anything but a regular file (a FIFO, a device, a folder) is never opened. Blocking I/O; any
    /// thread.
    static AudioFileInfo probe(const QUrl& url);

    /// "m:ss", minutes not folded into hours; "0:00" for negative or non-finite durations.
    QString durationText() const;
};

/// The name a file goes by without its extension: what precedes the last dot, unless that dot
/// is the first character (".song" stays ".song").
QString nameWithoutExtension(const QString& fileName);

/// "44.1 kHz" at 1000 Hz and above, "800 Hz" below.
QString sampleRateText(double hz);
/// "Mono" for one channel, "Stereo" for any other count.
QString channelText(int count);
