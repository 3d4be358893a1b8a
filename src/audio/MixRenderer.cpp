// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MixRenderer.h"

#include "audio/AudioEngineError.h"
#include "audio/StemFile.h"
#include "audio/VectorMath.h"

#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <memory>
#include <sndfile.h>
#include <vector>

namespace {
constexpr std::int64_t kBlockFrames = 32768;

struct Source
{
    std::unique_ptr<StemFile> file;
    float gain;
    bool exhausted = false;
};

AudioEngineError writeError(const QUrl& destination, const QString& reason)
{
    return AudioEngineError::platformError(
        QStringLiteral("Could not write \u201C%1\u201D: %2").arg(destination.fileName(), reason));
}

// Adds a stem block to the mix block, channel c into channel c for the channels both have.
void addBlock(const float* in, int inChannels, float gain, float* mix, int mixChannels, std::int64_t frames)
{
    if (inChannels == mixChannels) {
        VectorMath::multiplyAdd(in, gain, mix, std::size_t(frames * mixChannels));
        return;
    }
    const int shared = std::min(inChannels, mixChannels);
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < shared; ++c)
            mix[i * mixChannels + c] += in[i * inChannels + c] * gain;
    }
}

struct SndfileCloser
{
    void operator()(SNDFILE* file) const { sf_close(file); }
};
} // namespace

void MixRenderer::render(const QList<MixItem>& items, const QUrl& destination, double durationSeconds)
{
    // Open every audible stem before anything is written, so a missing or unreadable stem
    // fails the export without touching the destination. Silent stems are not even opened.
    std::vector<Source> sources;
    for (const MixItem& item : items) {
        if (!(item.gain > 0.0f))
            continue;
        sources.push_back({std::make_unique<StemFile>(item.fileURL), item.gain});
    }
    if (sources.empty())
        throw AudioEngineError::exportFailed(QStringLiteral("No audible tracks to export"));

    const int channels = sources.front().file->channelCount();
    const double sampleRate = sources.front().file->sampleRate();
    // The duration is a frame count divided by a rate; multiplied back it may land a hair
    // under the whole number, which must not cost the mix its last frame.
    const double exactFrames = sampleRate * durationSeconds;
    if (!std::isfinite(exactFrames) || exactFrames < 0.0 || exactFrames >= double(StemFile::kMaxFrames) + 1.0)
        throw AudioEngineError::exportFailed(QStringLiteral("Could not allocate output buffer"));
    const auto totalFrames
        = std::min<std::int64_t>(std::int64_t(std::floor(exactFrames + 1e-6)), StemFile::kMaxFrames);

    int widest = channels;
    for (const Source& source : sources)
        widest = std::max(widest, source.file->channelCount());
    std::vector<float> mix;
    std::vector<float> block;
    std::vector<std::int32_t> pcm;
    try {
        mix.resize(std::size_t(kBlockFrames * channels));
        block.resize(std::size_t(kBlockFrames * widest));
        pcm.resize(std::size_t(kBlockFrames * channels));
    } catch (const std::bad_alloc&) {
        throw AudioEngineError::exportFailed(QStringLiteral("Could not allocate output buffer"));
    }

    if (!destination.isLocalFile() || destination.toLocalFile().isEmpty())
        throw writeError(destination, QStringLiteral("not a local file"));
    QSaveFile output(destination.toLocalFile());
    if (!output.open(QIODevice::WriteOnly))
        throw writeError(destination, output.errorString());
    SF_INFO info {};
    info.samplerate = int(sampleRate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    std::unique_ptr<SNDFILE, SndfileCloser> writer(sf_open_fd(output.handle(), SFM_WRITE, &info, SF_FALSE));
    if (!writer)
        throw writeError(destination, QString::fromUtf8(sf_strerror(nullptr)));

    for (std::int64_t done = 0; done < totalFrames;) {
        const std::int64_t frames = std::min(kBlockFrames, totalFrames - done);
        std::fill_n(mix.begin(), frames * channels, 0.0f);
        for (Source& source : sources) {
            if (source.exhausted)
                continue;
            const std::int64_t got = source.file->readInterleaved(block.data(), frames);
            source.exhausted = got < frames;
            addBlock(block.data(), source.file->channelCount(), source.gain, mix.data(), channels, got);
        }
        VectorMath::toLeftAlignedPcm24(mix.data(), pcm.data(), std::size_t(frames * channels));
        if (sf_writef_int(writer.get(), pcm.data(), frames) != frames)
            throw writeError(destination, QString::fromUtf8(sf_strerror(writer.get())));
        done += frames;
    }

    // The header is completed on close; only then may the file take the destination's place.
    const int closeError = sf_close(writer.release());
    if (closeError != SF_ERR_NO_ERROR)
        throw writeError(destination, QString::fromUtf8(sf_error_number(closeError)));
    if (!output.commit())
        throw writeError(destination, output.errorString());
}
