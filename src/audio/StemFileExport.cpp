// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemFileExport.h"

#include "audio/AudioEngineError.h"

#include <QTemporaryDir>

namespace {
// The master's render is quick next to the encoding: it gets the first few percent.
constexpr double kMasterShare = 0.05;
} // namespace

void StemFileExport::render(const QList<MixItem>& items, const QList<StemFileSlot>& slots,
    const QUrl& destination, double durationSeconds, StemFileCodec codec, const StemFileTags& tags,
    const std::atomic<bool>* cancelled, const std::function<void(double)>& progress)
{
    // The master goes through the mix export itself, so both give the same samples.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw AudioEngineError::platformError(scratch.errorString());
    const QUrl master = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("master.wav")));
    if (progress)
        progress(0.0);
    MixRenderer::render(items, master, durationSeconds);
    if (cancelled && cancelled->load())
        throw AudioEngineError::exportFailed(QStringLiteral("Export cancelled"));
    const auto encoded = [&](double share) {
        if (progress)
            progress(kMasterShare + (1.0 - kMasterShare) * share);
    };
    StemFileWriter::write(master, slots, destination, codec, tags, cancelled, encoded);
}
