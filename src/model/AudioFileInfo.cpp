// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/AudioFileInfo.h"

#include "model/AudioFileProbe.h"
#include "model/DestinationCheck.h"

#include <QFileInfo>
#include <cmath>

// Describes a chosen audio file and turns its facts into short labels. probe splits the file name
// into name and extension, skips anything that is not a regular file, then takes rate, channels
// and duration from AudioFileProbe. A file that fails either step keeps the struct's defaults,
// with readable false.
AudioFileInfo AudioFileInfo::probe(const QUrl& url)
{
    AudioFileInfo info;
    info.url = url;
    const QString fileName = QFileInfo(url.toLocalFile()).fileName();
    // The extension is what follows the last dot; a leading dot alone does not make one.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        info.name = fileName.left(dot);
        info.format = fileName.mid(dot + 1);
    } else {
        info.name = fileName;
    }

    // Checked before probing, so a FIFO, device or folder never reaches the decoders.
    if (DestinationCheck::readableRefusal(url.toLocalFile()))
        return info;
    if (const auto facts = AudioFileProbe::read(url.toLocalFile())) {
        info.readable = true;
        info.sampleRateHz = facts->sampleRate;
        info.channelCount = facts->channels;
        // Example: 441000 frames at 44100 Hz give 10.0 s; a zero rate gives 0 instead of dividing
        // by zero.
        info.durationSeconds = facts->sampleRate > 0 ? double(facts->frames) / facts->sampleRate : 0.0;
    }
    return info;
}

QString nameWithoutExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

QString AudioFileInfo::durationText() const
{
    if (!std::isfinite(durationSeconds) || durationSeconds < 0)
        return QStringLiteral("0:00");
    const auto total = static_cast<long long>(durationSeconds);
    // Truncates rather than rounds: 125.9 s becomes 125, shown as "2:05".
    return QString::asprintf("%lld:%02lld", total / 60, total % 60);
}

QString sampleRateText(double hz)
{
    if (hz >= 1000)
        return QString::asprintf("%.1f kHz", hz / 1000);
    return QString::asprintf("%.0f Hz", hz);
}

QString channelText(int count)
{
    return count == 1 ? QStringLiteral("Mono") : QStringLiteral("Stereo");
}
