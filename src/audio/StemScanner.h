// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/StemSource.h"

#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

/// Sees every decoded block of every stem during the loading pass, on the worker that reads
/// that stem (stems are read in parallel, each by one worker, blocks in order): the place to
/// compute what needs the whole signal, such as waveform envelopes. `stemIndex` is the stem's
/// index in the loaded list; samples are interleaved at the file's own rate.
using StemBlockObserver = std::function<void(
    int stemIndex, const float* interleaved, std::int64_t frames, int channelCount, double sampleRate)>;

/// The loading pass over one stem file: opens it, checks it and reads it once from start to
/// end in blocks, without keeping them, to learn its real length. Without an observer, a file
/// whose header gives its length and whose last block reads whole is not read through.
class StemScanner
{
public:
    struct Result
    {
        int channelCount = 0;
        double sampleRate = 0.0;
        /// The frames that could be read: a file that ends before its header says is as long as
        /// what is there.
        std::int64_t frameCount = 0;
        /// The file, open and back at its start, for playback to read.
        StemSourcePtr source;
    };

    /// Blocking; any thread. Throws `AudioEngineError` as `StemSource::open` and its reads do.
    /// Returns nothing when `cancelled` became true on the way.
    static std::optional<Result> scan(const QUrl& url, int stemIndex, const StemBlockObserver& observer,
        const std::atomic<bool>* cancelled);
};
