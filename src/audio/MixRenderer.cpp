// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MixRenderer.h"

#include "audio/AudioEngineError.h"
#include "audio/AudioFileWriter.h"
#include "audio/MixStretcher.h"
#include "audio/ResampledStemSource.h"
#include "audio/StemFile.h"
#include "audio/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {
constexpr std::int64_t kBlockFrames = 32768;

struct Source
{
    StemSourcePtr file;
    float gain;
    bool exhausted = false;
    bool converted = false;
};

// Adds a stem block to the mix block as the playback mixer does: a mono stem into every
// channel, otherwise channel c into channel c for the channels both have.
void addBlock(const float* in, int inChannels, float gain, float* mix, int mixChannels, std::int64_t frames)
{
    if (inChannels == mixChannels) {
        VectorMath::multiplyAdd(in, gain, mix, std::size_t(frames * mixChannels));
        return;
    }
    if (inChannels == 1) {
        for (std::int64_t i = 0; i < frames; ++i) {
            for (int c = 0; c < mixChannels; ++c)
                mix[i * mixChannels + c] += in[i] * gain;
        }
        return;
    }
    const int shared = std::min(inChannels, mixChannels);
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < shared; ++c)
            mix[i * mixChannels + c] += in[i * inChannels + c] * gain;
    }
}
} // namespace

QUrl MixRenderer::writtenFile(const QUrl& destination)
{
    if (!destination.isLocalFile() || AudioFileWriter::containerForName(destination.toLocalFile()))
        return destination;
    return QUrl::fromLocalFile(destination.toLocalFile() + QStringLiteral(".wav"));
}

QUrl MixRenderer::render(const QList<MixItem>& items, const QUrl& destination, double durationSeconds,
    const MixExportOptions& options)
{
    // Open every audible stem before anything is written, so a missing or unreadable stem
    // fails the export without touching the destination. Silent stems are not even opened.
    std::vector<Source> sources;
    for (const MixItem& item : items) {
        if (!(item.gain > 0.0f))
            continue;
        sources.push_back({StemSource::open(item.fileURL), item.gain});
    }
    if (sources.empty())
        throw AudioEngineError::exportFailed(QStringLiteral("No audible tracks to export"));
    if (!(options.tempo >= 0.25 && options.tempo <= 4.0))
        throw AudioEngineError::exportFailed(
            QStringLiteral("The tempo %1 is out of range").arg(options.tempo));

    const double sampleRate = sources.front().file->sampleRate();
    int channels = 1;
    for (Source& source : sources) {
        channels = std::max(channels, source.file->channelCount());
        if (source.file->sampleRate() != sampleRate) {
            source.file = std::make_shared<ResampledStemSource>(source.file, sampleRate);
            source.converted = true;
        }
    }
    // The duration is a frame count divided by a rate; multiplied back it may land a hair
    // under the whole number, which must not cost the mix its last frame.
    const double exactFrames = sampleRate * durationSeconds;
    if (!std::isfinite(exactFrames) || exactFrames < 0.0 || exactFrames >= double(StemFile::kMaxFrames) + 1.0)
        throw AudioEngineError::exportFailed(QStringLiteral("Could not allocate output buffer"));
    const auto songFrames
        = std::min<std::int64_t>(std::int64_t(std::floor(exactFrames + 1e-6)), StemFile::kMaxFrames);
    const auto frameAt = [&](std::optional<double> seconds, std::int64_t otherwise) {
        if (!seconds || !std::isfinite(*seconds))
            return otherwise;
        return std::clamp<std::int64_t>(std::llround(*seconds * sampleRate), 0, songFrames);
    };
    const std::int64_t firstFrame = frameAt(options.startSeconds, 0);
    const std::int64_t endFrame = frameAt(options.endSeconds, songFrames);
    if (endFrame <= firstFrame)
        throw AudioEngineError::exportFailed(QStringLiteral("The range to export is empty"));

    std::vector<float> mix;
    std::vector<float> block;
    try {
        mix.resize(std::size_t(kBlockFrames * channels));
        block.resize(std::size_t(kBlockFrames * channels));
    } catch (const std::bad_alloc&) {
        throw AudioEngineError::exportFailed(QStringLiteral("Could not allocate output buffer"));
    }

    const QUrl written = writtenFile(destination);
    if (!written.isLocalFile() || written.toLocalFile().isEmpty())
        throw AudioEngineError::platformError(
            QStringLiteral("Could not write \u201C%1\u201D: not a local file").arg(written.fileName()));
    const QString path = written.toLocalFile();
    AudioFileWriter writer;
    auto check = [](const std::optional<QString>& error) {
        if (error)
            throw AudioEngineError::platformError(*error);
    };
    check(writer.open(path,
        {*AudioFileWriter::containerForName(path), AudioFileWriter::Encoding::pcm24, int(sampleRate),
            channels}));

    // Every stem starts at the first frame of the range; one that ends before it adds nothing.
    // A converted stem is run through from its start instead of sought: the converter's
    // rounding then matches the whole mix's to the last bit.
    if (firstFrame > 0) {
        for (Source& source : sources) {
            source.exhausted = firstFrame >= source.file->frameCount();
            if (source.exhausted)
                continue;
            if (!source.converted) {
                source.file->seek(firstFrame);
                continue;
            }
            for (std::int64_t skipped = 0; skipped < firstFrame && !source.exhausted;) {
                const std::int64_t frames = std::min(kBlockFrames, firstFrame - skipped);
                source.exhausted = source.file->read(block.data(), frames) < frames;
                skipped += frames;
            }
        }
    }
    // The stretcher hands its output straight to the file, a block at a time; a plain export
    // never passes through it, so it stays bit for bit what it always was.
    std::unique_ptr<MixStretcher> stretcher;
    if (options.isStretched())
        stretcher = std::make_unique<MixStretcher>(sampleRate, channels, options.tempo, options.semitones,
            [&](const float* frames, std::int64_t count) { check(writer.write(frames, count)); });

    for (std::int64_t done = firstFrame; done < endFrame;) {
        const std::int64_t frames = std::min(kBlockFrames, endFrame - done);
        std::fill_n(mix.begin(), frames * channels, 0.0f);
        for (Source& source : sources) {
            if (source.exhausted)
                continue;
            const std::int64_t got = source.file->read(block.data(), frames);
            source.exhausted = got < frames;
            addBlock(block.data(), source.file->channelCount(), source.gain, mix.data(), channels, got);
        }
        if (stretcher)
            stretcher->push(mix.data(), frames);
        else
            check(writer.write(mix.data(), frames));
        done += frames;
    }
    if (stretcher)
        stretcher->finish();
    check(writer.commit());
    return written;
}
