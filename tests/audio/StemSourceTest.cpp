// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemSource.h"
#include "AudioTestSupport.h"
#include "audio/AudioEngineError.h"
#include "audio/FfmpegStemSource.h"
#include "audio/ResampledStemSource.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace AudioTestSupport;

namespace {
constexpr long long kFrames = 30000;

// Scales noise by 20000 and truncates it to an integer before dividing by 32768. Each value is
// then exact in 16-bit PCM and survives a lossless round trip unchanged.
float pcm16Sample(long long i, int c)
{
    return float(int(noise(7, i, c) * 20000.0f)) / 32768.0f;
}

// Seeks, then reads up to the given number of frames. The vector is trimmed to what read()
// returned, so a read near the end comes back shorter.
std::vector<float> readAt(StemSource& source, long long frame, long long frames)
{
    source.seek(frame);
    std::vector<float> out(std::size_t(frames * source.channelCount()));
    out.resize(std::size_t(source.read(out.data(), frames) * source.channelCount()));
    return out;
}
} // namespace

// The ffmpeg program turns the WAV into ALAC in an m4a. StemSource::open must return an
// FfmpegStemSource for it, and reads after each seek must equal the original samples exactly.
TEST(StemSource, AFormatOnlyFfmpegReadsStreamsAndSeeksToTheSample)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is needed to make the fixture";
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("a.wav"));
    writeWav(wav, 44100, 2, kFrames, pcm16Sample);
    // Lossless, so every decoded sample can be compared with the original.
    const QString m4a = dir.filePath(QStringLiteral("a.m4a"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), wav,
                      QStringLiteral("-c:a"), QStringLiteral("alac"), QStringLiteral("-sample_fmt"),
                      QStringLiteral("s16p"), m4a}),
        0);

    const StemSourcePtr source = StemSource::open(QUrl::fromLocalFile(m4a));
    ASSERT_NE(dynamic_cast<FfmpegStemSource*>(source.get()), nullptr);
    EXPECT_EQ(source->channelCount(), 2);
    EXPECT_EQ(source->sampleRate(), 44100.0);

    // From the start, then seeks back and forth, inside packets and across them.
    for (const long long at : {0LL, 12345LL, 4096LL, 29000LL, 1LL}) {
        SCOPED_TRACE(at);
        const std::vector<float> got = readAt(*source, at, 1500);
        // Near the end, fewer frames remain. At 29000, only 1000 of the 1500 requested come back.
        const long long frames = std::min(1500LL, kFrames - at);
        ASSERT_EQ(got.size(), std::size_t(frames * 2));
        for (long long i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(got[std::size_t(i * 2 + c)], pcm16Sample(at + i, c)) << "frame " << at + i;
    }
}

// 4096 bytes of 'x' cannot be read by either reader. The error must be a platformError that
// carries libsndfile's message, not the other reader's.
TEST(StemSource, NeitherReaderReadingKeepsLibsndfilesMessage)
{
    QTemporaryDir dir;
    QFile garbage(dir.filePath(QStringLiteral("x.wav")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    try {
        StemSource::open(QUrl::fromLocalFile(garbage.fileName()));
        FAIL() << "opened";
    } catch (const AudioEngineError& error) {
        EXPECT_EQ(error.kind(), AudioEngineError::Kind::platformError);
        EXPECT_EQ(error.description(), QStringLiteral("Format not recognised."));
    }
}

// One second of a 48 kHz sine is resampled to 44.1 kHz, which gives exactly 44100 frames. Reads
// after a seek to 20001, 100 or 44000 must match the same stretch of one straight read to within
// 1e-5. From 44000, only 100 frames remain.
TEST(StemSource, AResampledSourceSeeksToTheSameSamplesItStreams)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("a.wav"));
    writeWav(wav, 48000, 1, 48000, [](long long i, int) { return float(std::sin(double(i) * 0.0431)); });
    ResampledStemSource source(StemSource::open(QUrl::fromLocalFile(wav)), 44100.0);
    EXPECT_EQ(source.frameCount(), 44100);
    const std::vector<float> whole = readAt(source, 0, 44100);
    ASSERT_EQ(whole.size(), 44100u);
    // A seek, not on a frame where the two rates meet, gives the frames of the straight run.
    for (const long long at : {20001LL, 100LL, 44000LL}) {
        const std::vector<float> later = readAt(source, at, 4000);
        ASSERT_EQ(later.size(), std::size_t(std::min(4000LL, 44100 - at)));
        for (std::size_t i = 0; i < later.size(); ++i)
            ASSERT_NEAR(later[i], whole[std::size_t(at) + i], 1e-5) << "frame " << at + i;
    }
}
