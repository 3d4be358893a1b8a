// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemScanner.h"

#include "audio/AudioEngineError.h"
#include "audio/AudioLimits.h"
#include "audio/StemFile.h"
#include "audio/StemSource.h"

#include <algorithm>
#include <vector>

std::optional<StemScanner::Result> StemScanner::scan(
    const QUrl& url, int stemIndex, const StemBlockObserver& observer, const std::atomic<bool>* cancelled)
{
    const StemSourcePtr source = StemSource::open(url);
    Result result {source->channelCount(), source->sampleRate(), 0, source};
    constexpr std::int64_t kBlockFrames = 65536;
    std::vector<float> block(std::size_t(kBlockFrames) * std::size_t(result.channelCount));
    // Nobody needs the samples and the header gives the length: reading the last block shows
    // that the file holds what the header says, without a pass over all of it.
    if (!observer && source->isLengthExact()) {
        const std::int64_t frames = source->frameCount();
        const std::int64_t tail = std::min(kBlockFrames, frames);
        source->seek(frames - tail);
        if (source->read(block.data(), tail) == tail) {
            source->seek(0);
            result.frameCount = frames;
            return result;
        }
        source->seek(0);
    }
    // An estimated length is read past, to the end of the stream, but not past the longest
    // input there may be.
    const std::int64_t limit = std::min(StemFile::kMaxFrames, AudioLimits::maxFrames(result.sampleRate));
    const std::int64_t announced = source->isLengthExact() ? source->frameCount() : limit + 1;
    while (result.frameCount < announced) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return std::nullopt;
        const std::int64_t want = std::min(kBlockFrames, announced - result.frameCount);
        const std::int64_t got = source->read(block.data(), want);
        if (got > 0 && observer)
            observer(stemIndex, block.data(), got, result.channelCount, result.sampleRate);
        result.frameCount += std::max<std::int64_t>(got, 0);
        if (result.frameCount > limit)
            throw AudioEngineError::platformError(
                QString::fromStdString(AudioLimits::tooLong(url.fileName().toStdString())));
        if (got < want)
            break; // the file ends before its header said: keep what is there
    }
    source->seek(0);
    return result;
}
