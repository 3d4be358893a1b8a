// SPDX-License-Identifier: GPL-3.0-or-later
// Stems heard while a separation still writes them: the reader of the growing file, and the
// engine's playback that waits at the frames not yet written.
#include "AudioTestSupport.h"
#include "audio/AudioEngine.h"
#include "audio/AudioEngineError.h"
#include "audio/AudioFileWriter.h"
#include "audio/GrowingWavSource.h"
#include "audio/StreamedStem.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace AudioTestSupport;

namespace {

constexpr int kRate = 8000;
constexpr std::int64_t kChunk = StreamedStem::kChunkFrames;

// A stem file written in pieces as the separator writes it: through AudioFileWriter, into a
// temporary file that `commit` renames into place.
class GrowingFile
{
public:
    GrowingFile(const QString& path, AudioFileWriter::Encoding encoding, unsigned seed, int channels = 2)
        : m_seed(seed)
        , m_channels(channels)
    {
        AudioFileWriter::Format format;
        format.encoding = encoding;
        format.sampleRate = kRate;
        format.channelCount = channels;
        EXPECT_EQ(m_writer.open(path, format), std::nullopt);
    }
    void write(std::int64_t frames)
    {
        std::vector<float> data(std::size_t(frames * m_channels));
        for (std::int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < m_channels; ++c)
                data[std::size_t(i * m_channels + c)] = 0.9f * noise(m_seed, m_written + i, c);
        EXPECT_EQ(m_writer.write(data.data(), frames), std::nullopt);
        m_written += frames;
    }
    void commit() { EXPECT_EQ(m_writer.commit(), std::nullopt); }
    QString partial() const { return m_writer.temporaryPath(); }
    std::int64_t written() const { return m_written; }

private:
    AudioFileWriter m_writer;
    unsigned m_seed;
    int m_channels;
    std::int64_t m_written = 0;
};

std::vector<float> readFrames(GrowingWavSource& source, std::int64_t frames, std::int64_t* got)
{
    std::vector<float> out(std::size_t(std::max<std::int64_t>(frames, 1) * source.channelCount()), 7.0f);
    *got = source.read(out.data(), frames);
    out.resize(std::size_t(*got * source.channelCount()));
    return out;
}

} // namespace

TEST(GrowingWavSourceTest, ReadsOnlyTheAnnouncedFramesAndTheSamplesOfTheFinishedFile)
{
    for (const auto encoding : {AudioFileWriter::Encoding::pcm16, AudioFileWriter::Encoding::pcm24}) {
        SCOPED_TRACE(encoding == AudioFileWriter::Encoding::pcm16 ? "16-bit" : "24-bit");
        QTemporaryDir dir;
        const QString final = dir.filePath(QStringLiteral("vocals.wav"));
        GrowingFile file(final, encoding, 5);
        file.write(1000);
        // Fewer announced than written: the announcement wins, whatever the file holds.
        GrowingWavSource source(file.partial(), 600, 3000);
        EXPECT_EQ(source.channelCount(), 2);
        EXPECT_EQ(source.sampleRate(), double(kRate));
        EXPECT_EQ(source.frameCount(), 3000);
        std::int64_t got = 0;
        std::vector<float> samples = readFrames(source, 2000, &got);
        EXPECT_EQ(got, 600);
        readFrames(source, 10, &got);
        EXPECT_EQ(got, 0);

        source.setWrittenFrames(400); // never back
        source.setWrittenFrames(1000);
        std::vector<float> more = readFrames(source, 2000, &got);
        EXPECT_EQ(got, 400);
        samples.insert(samples.end(), more.begin(), more.end());

        file.write(2000);
        source.setWrittenFrames(99999); // at most the total
        more = readFrames(source, 5000, &got);
        EXPECT_EQ(got, 2000);
        samples.insert(samples.end(), more.begin(), more.end());

        // Renamed into place with its header completed: the same samples, through the open file.
        file.commit();
        EXPECT_EQ(samples, readAll(final));
        source.seek(2500);
        more = readFrames(source, 600, &got);
        EXPECT_EQ(got, 500);
        EXPECT_TRUE(std::equal(more.begin(), more.end(), samples.begin() + 2500 * 2));
    }
}

TEST(GrowingWavSourceTest, RefusesWhatIsNotAGrowingPcmWavFile)
{
    QTemporaryDir dir;
    const QString floats
        = writeConstant(dir.filePath(QStringLiteral("f.wav")), kRate, 0.1, 0.5f).toLocalFile();
    QFile text(dir.filePath(QStringLiteral("t.wav")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("RIFF....WAVEjunk");
    text.close();
    struct Case
    {
        QString path;
        AudioEngineError::Kind kind;
    };
    const Case cases[] = {{floats, AudioEngineError::Kind::unsupportedFormat},
        {text.fileName(), AudioEngineError::Kind::unsupportedFormat},
        {dir.filePath(QStringLiteral("missing.wav")), AudioEngineError::Kind::fileNotFound},
        {dir.path(), AudioEngineError::Kind::unsupportedFormat}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            GrowingWavSource source(c.path, 0, 100);
            ADD_FAILURE() << "opened";
        } catch (const AudioEngineError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
    }
}

namespace {

class GrowingPlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_engine = std::make_unique<AudioEngine>(std::make_unique<ManualOutput>());
    }

    // Renders `frames` frames in blocks once the cache holds what can be read.
    std::vector<float> play(std::int64_t frames)
    {
        EXPECT_TRUE(m_engine->waitUntilBuffered());
        const auto out = render(m_engine->mixer(), 1, frames, 256);
        m_engine->updatePosition();
        return out[0];
    }

    QTemporaryDir m_dir;
    std::unique_ptr<AudioEngine> m_engine;
};

} // namespace

TEST_F(GrowingPlaybackTest, PlaysUpToTheWrittenFramesWaitsThereAndGoesOnByItself)
{
    constexpr std::int64_t kTotal = 6 * kChunk;
    // Mono stems, so the mixer's single output channel is the stems' sum.
    GrowingFile lead(m_dir.filePath(QStringLiteral("vocals.wav")), AudioFileWriter::Encoding::pcm16, 1, 1);
    GrowingFile rest(m_dir.filePath(QStringLiteral("other.wav")), AudioFileWriter::Encoding::pcm16, 2, 1);
    lead.write(3 * kChunk + 100);
    rest.write(2 * kChunk + 500);
    const StemTrackList tracks {makeTrack(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("vocals.wav")))),
        makeTrack(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("other.wav"))))};
    ASSERT_EQ(m_engine->loadGrowingTracks({{tracks[0], lead.partial(), lead.written(), kTotal},
                  {tracks[1], rest.partial(), rest.written(), kTotal}}),
        std::nullopt);
    EXPECT_TRUE(m_engine->isLoaded());
    EXPECT_TRUE(m_engine->hasGrowingStems());
    // The timeline is the whole song; the waveforms only what is written.
    EXPECT_DOUBLE_EQ(m_engine->totalDuration(), double(kTotal) / kRate);
    EXPECT_DOUBLE_EQ(tracks[1]->durationSeconds(), double(kTotal) / kRate);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const PeakEnvelopePtr envelope = m_engine->envelope(tracks[1]->id());
        return envelope && envelope->frameCount() == rest.written();
    }));

    // Up to the last whole chunk the slower stem has, then it holds there.
    m_engine->play();
    const std::vector<float> first = play(3 * kChunk);
    EXPECT_EQ(m_engine->mixer().position(), 2 * kChunk);
    EXPECT_TRUE(m_engine->isWaitingForSeparation());
    EXPECT_TRUE(m_engine->isPlaying());
    EXPECT_TRUE(std::all_of(first.begin() + 2 * kChunk, first.end(), [](float x) { return x == 0.0f; }));

    // More is written: playback goes on from the frame it held at, nothing skipped.
    rest.write(2 * kChunk);
    m_engine->growStem(tracks[1]->id(), rest.written());
    const std::vector<float> second = play(kChunk);
    EXPECT_FALSE(m_engine->isWaitingForSeparation());
    EXPECT_EQ(m_engine->mixer().position(), 3 * kChunk);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_engine->envelope(tracks[1]->id())->frameCount() == rest.written(); }));

    // A seek past the written frames waits there too.
    m_engine->seek((double(5 * kChunk) + 0.5) / kRate);
    play(kChunk);
    EXPECT_EQ(m_engine->mixer().position(), 5 * kChunk);
    EXPECT_TRUE(m_engine->isWaitingForSeparation());

    lead.write(kTotal - lead.written());
    rest.write(kTotal - rest.written());
    m_engine->growStem(tracks[0]->id(), kTotal);
    m_engine->growStem(tracks[1]->id(), kTotal);
    EXPECT_FALSE(m_engine->hasGrowingStems());
    const std::vector<float> last = play(kChunk);
    EXPECT_EQ(m_engine->mixer().position(), 6 * kChunk);
    lead.commit();
    rest.commit();

    // What was heard is the finished stems' sum at the frames it was heard for.
    const std::vector<float> a = readAll(tracks[0]->fileURL().toLocalFile());
    const std::vector<float> b = readAll(tracks[1]->fileURL().toLocalFile());
    const auto expectMix = [&](const std::vector<float>& heard, std::int64_t from, std::int64_t at,
                               std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i)
            ASSERT_FLOAT_EQ(heard[std::size_t(from + i)], a[std::size_t(at + i)] + b[std::size_t(at + i)])
                << at + i;
    };
    expectMix(first, 0, 0, 2 * kChunk);
    expectMix(second, 0, 2 * kChunk, kChunk);
    expectMix(last, 0, 5 * kChunk, kChunk);
    EXPECT_EQ(m_engine->underrunCount(), 0u);
}
