// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/MixRenderer.h"
#include "audio/StemFileWriter.h"

#include <QList>
#include <QUrl>
#include <atomic>
#include <functional>

/// Exports a stem file whose master is the audible mix exactly as the mix export renders it.
class StemFileExport
{
public:
    /// Blocking; any thread but the main one. The mix of `items`, `durationSeconds` long, becomes
    /// the master; `slots` the four stems. `progress` (0…1) and `cancelled` as for
    /// `StemFileWriter::write`. Throws `AudioEngineError` as `MixRenderer::render` and
    /// `StemFileWriter::write` do; a failure leaves no file behind.
    static void render(const QList<MixItem>& items, const QList<StemFileSlot>& slots, const QUrl& destination,
        double durationSeconds, StemFileCodec codec, const StemFileTags& tags,
        const std::atomic<bool>* cancelled = nullptr, const std::function<void(double)>& progress = {});
};
