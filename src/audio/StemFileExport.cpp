// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemFileExport.h"

#include "audio/AudioEngineError.h"

#include <QTemporaryDir>

void StemFileExport::render(const QList<MixItem>& items, const QList<StemFileSlot>& slots,
    const QUrl& destination, double durationSeconds, StemFileCodec codec, const StemFileTags& tags)
{
    // The master goes through the mix export itself, so both give the same samples.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw AudioEngineError::platformError(scratch.errorString());
    const QUrl master = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("master.wav")));
    MixRenderer::render(items, master, durationSeconds);
    StemFileWriter::write(master, slots, destination, codec, tags);
}
