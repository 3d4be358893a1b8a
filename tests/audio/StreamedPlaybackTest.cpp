// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioTestSupport.h"
#include "audio/AudioEngine.h"
#include "audio/StreamedStem.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace AudioTestSupport;

namespace {
constexpr int kRate = 8000;
// Longer than the read-ahead, so the cache's slots are reused as playback moves on.
constexpr long long kFrames = 2LL * StreamedStem::kSlots * StreamedStem::kChunkFrames + 1234;

class StreamedPlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_engine = std::make_unique<AudioEngine>(std::make_unique<ManualOutput>());
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Renders `frames` stereo frames as a device would, giving the reader time to keep up
    // every chunk or so, as real-time pacing would.
    void renderInto(std::vector<std::vector<float>>& out, long long frames)
    {
        constexpr int kBlock = 500;
        for (long long done = 0; done < frames; done += kBlock) {
            if (done % StreamedStem::kChunkFrames < kBlock) {
                ASSERT_TRUE(m_engine->waitUntilBuffered());
            }
            const auto block
                = render(m_engine->mixer(), 2, std::min<long long>(kBlock, frames - done), kBlock);
            for (int c = 0; c < 2; ++c)
                out[c].insert(out[c].end(), block[c].begin(), block[c].end());
        }
    }

    QTemporaryDir m_dir;
    std::unique_ptr<AudioEngine> m_engine;
};
} // namespace

TEST_F(StreamedPlaybackTest, PlaybackWithSeeksEqualsTheWholeFileMixFrameForFrame)
{
    // A stereo stem, a mono one heard on both channels, and a shorter one as 24-bit FLAC, at three
    // gains. The FLAC stem is expected as libsndfile decodes it whole.
    const StemTrackList tracks {
        makeTrack(
            writeWav(path("a.wav"), kRate, 2, kFrames, [](long long i, int c) { return noise(1, i, c); })),
        makeTrack(
            writeWav(path("b.wav"), kRate, 1, kFrames, [](long long i, int) { return noise(2, i, 0); })),
        makeTrack(writeWav(
            path("c.flac"), kRate, 2, kFrames / 3, [](long long i, int c) { return noise(3, i, c); },
            SF_FORMAT_FLAC | SF_FORMAT_PCM_24)),
    };
    const std::vector<float> flac = readAll(path("c.flac"));
    ASSERT_EQ(flac.size(), std::size_t(kFrames / 3 * 2));
    const float gains[] = {0.5f, 0.75f, 1.0f};
    ASSERT_FALSE(QCoro::waitFor(m_engine->loadTracks(tracks)));
    for (int i = 0; i < 3; ++i)
        m_engine->setEffectiveVolume(tracks[i]->id(), gains[i]);
    const auto expected = [&](long long frame, int c) {
        float sum = 0.0f;
        sum += noise(1, frame, c) * gains[0];
        sum += noise(2, frame, 0) * gains[1];
        if (frame < kFrames / 3)
            sum += flac[std::size_t(frame * 2 + c)] * gains[2];
        return sum;
    };

    // From the start past the read-ahead, forward past it again, back to an early frame (whose
    // slot now holds a later chunk), and to the end.
    struct Run
    {
        long long from;
        long long frames;
    };
    const Run runs[] = {{0, 300000}, {450000, 40000}, {1000, 70000}, {kFrames - 9000, 9000}};
    render(m_engine->mixer(), 2, 16); // paused: the gains are taken without a ramp
    m_engine->play();
    for (const Run& run : runs) {
        SCOPED_TRACE(run.from);
        m_engine->seek(double(run.from) / kRate);
        std::vector<std::vector<float>> out(2);
        renderInto(out, run.frames);
        for (long long i = 0; i < run.frames; ++i) {
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(out[c][std::size_t(i)], expected(run.from + i, c)) << "frame " << run.from + i;
        }
    }
    EXPECT_EQ(m_engine->underrunCount(), 0u);
}

TEST_F(StreamedPlaybackTest, AStemFileCutShortWhilePlayingIsReportedOnceAndPlaysSilence)
{
    const QString file = path("drums.wav");
    const StemTrackList tracks {
        makeTrack(writeWav(path("bass.wav"), kRate, 1, kFrames, [](long long, int) { return 0.25f; })),
        makeTrack(writeWav(file, kRate, 1, kFrames, [](long long, int) { return 0.5f; }))};
    ASSERT_FALSE(QCoro::waitFor(m_engine->loadTracks(tracks)));
    QSignalSpy failures(m_engine.get(), &AudioEngine::playbackFailed);
    ASSERT_TRUE(m_engine->waitUntilBuffered());

    // The file loses its second half; the start is already in the cache.
    ASSERT_TRUE(QFile::resize(file, 44 + 4 * kFrames / 2));
    m_engine->play();
    m_engine->seek(double(kFrames - 20000) / kRate);
    std::vector<std::vector<float>> out(2);
    renderInto(out, 8000);
    m_engine->updatePosition();
    m_engine->updatePosition();

    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures[0][0].toString(),
        QStringLiteral("Could not read \u201Cdrums.wav\u201D: the file is shorter than when it was loaded"));
    EXPECT_EQ(out[0].back(), 0.25f) << "the other stem plays on";
    EXPECT_EQ(m_engine->underrunCount(), 0u);
}
