// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioTestSupport.h"
#include "ToneAnalysis.h"
#include "audio/AudioEngine.h"
#include "audio/AudioEngineError.h"
#include "audio/VectorMath.h"
#include "model/StemHierarchy.h"
#include "separation/TrackFactory.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace AudioTestSupport;

namespace {
// At 8000 Hz a one-second stem holds 8000 frames, the length most tests check.
constexpr int kRate = 8000;

// Each test gets its own temporary folder and an engine whose output never plays, so tests read
// exported files or render the mixer themselves.
class MixExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_engine = std::make_unique<AudioEngine>(std::make_unique<ManualOutput>());
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The samples come from noise with a fixed seed, so a test can recompute any stem sample as
    // noise(seed, frame, channel) instead of reading the file back.
    StemTrackPtr noiseStem(const QString& name, unsigned seed, double seconds = 1.0, int channels = 2)
    {
        return makeTrack(writeWav(path(name), kRate, channels, (long long)(seconds * kRate),
            [seed](long long i, int c) { return noise(seed, i, c); }));
    }

    // loadTracks is awaited to completion; a non-empty result is a load error and fails the test.
    void load(const StemTrackList& tracks) { ASSERT_FALSE(QCoro::waitFor(m_engine->loadTracks(tracks))); }

    // Returns the export's error, or an empty optional when the file was written.
    std::optional<AudioEngineError> tryExport(
        const StemTrackList& tracks, const QString& name, const MixExportOptions& options = {})
    {
        return QCoro::waitFor(m_engine->exportMix(tracks, QUrl::fromLocalFile(path(name)), options));
    }

    void exportTo(const StemTrackList& tracks, const QString& name, const MixExportOptions& options = {})
    {
        const auto error = tryExport(tracks, name, options);
        ASSERT_FALSE(error) << error->description().toStdString();
    }

    // On an unexpected success it records a failure and returns a placeholder error so the calling
    // test can go on.
    AudioEngineError exportError(
        const StemTrackList& tracks, const QString& name, const MixExportOptions& options = {})
    {
        if (auto error = tryExport(tracks, name, options))
            return *error;
        ADD_FAILURE() << "the export did not fail";
        return AudioEngineError::unsupportedFormat();
    }

    // The mix file's samples as signed 24-bit integers, with its facts.
    std::vector<int> readPcm24(const QString& name, SF_INFO& info)
    {
        // libsndfile scales integer reads to the full 32-bit range, so shifting right by 8 gives
        // back the 24-bit code: 0.5 is read as 1073741824 and becomes 4194304.
        SNDFILE* file = sf_open(QFile::encodeName(path(name)).constData(), SFM_READ, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<int> samples(std::size_t(info.frames * info.channels));
        if (file) {
            sf_readf_int(file, samples.data(), info.frames);
            sf_close(file);
        }
        // The shift keeps the sign, so −1.0 comes out as −8388608.
        for (int& s : samples)
            s >>= 8;
        return samples;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<AudioEngine> m_engine;
};
} // namespace

TEST_F(MixExportTest, WritesTheAudibleSumAs24BitPcmAndNeverOpensAMutedStem)
{
    // The muted third stem's file is deleted after loading, so the export can only succeed if it
    // never opens that file.
    const StemTrackList tracks {noiseStem("a.wav", 1), noiseStem("b.wav", 2), noiseStem("c.wav", 3)};
    tracks[0]->setVolume(0.8);
    tracks[1]->setVolume(0.3);
    tracks[2]->setMuted(true);
    load(tracks);
    ASSERT_TRUE(QFile::remove(path("c.wav")));

    exportTo(tracks, "mix.wav");

    SF_INFO info {};
    const std::vector<int> mix = readPcm24("mix.wav", info);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(info.samplerate, kRate);
    EXPECT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, kRate);
    for (long long i = 0; i < info.frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            // The expected sample is summed in float with the same gains and converted by the same
            // toPcm24, so the comparison can be exact.
            float sum = 0.0f;
            sum += noise(1, i, c) * 0.8f;
            sum += noise(2, i, c) * 0.3f;
            ASSERT_EQ(mix[std::size_t(i * 2 + c)], VectorMath::toPcm24(sum))
                << "frame " << i << " channel " << c;
        }
    }
}

// Soloing b silences a, which is neither muted nor soloed; only the left channel is compared.
TEST_F(MixExportTest, ASoloedStemAtHalfVolumeComesOutAtHalfAmplitude)
{
    const StemTrackList tracks {noiseStem("a.wav", 1), noiseStem("b.wav", 2)};
    tracks[1]->setSoloed(true);
    tracks[1]->setVolume(0.5);
    load(tracks);
    exportTo(tracks, "mix.wav");

    SF_INFO info {};
    const std::vector<int> mix = readPcm24("mix.wav", info);
    ASSERT_EQ(info.frames, kRate);
    for (long long i = 0; i < info.frames; ++i)
        ASSERT_EQ(mix[std::size_t(i * 2)], VectorMath::toPcm24(noise(2, i, 0) * 0.5f)) << "frame " << i;
}

TEST_F(MixExportTest, FailuresWithTheirTexts)
{
    // With no tracks at all the export fails before writing anything.
    EXPECT_EQ(exportError({}, "mix.wav").description(), QStringLiteral("Export failed: No stems loaded"));

    const StemTrackList tracks {noiseStem("a.wav", 1), noiseStem("b.wav", 2)};
    load(tracks);
    // Both tracks at volume 0 count as nothing audible, and no file is created.
    tracks[0]->setVolume(0.0);
    tracks[1]->setVolume(0.0);
    EXPECT_EQ(exportError(tracks, "mix.wav").description(),
        QStringLiteral("Export failed: No audible tracks to export"));
    EXPECT_FALSE(QFile::exists(path("mix.wav")));

    tracks[1]->setVolume(1.0);
    // A missing folder is a platform error whose text names only the file.
    const AudioEngineError unwritable = exportError(tracks, "no such folder/mix.wav");
    EXPECT_EQ(unwritable.kind(), AudioEngineError::Kind::platformError);
    EXPECT_TRUE(unwritable.description().startsWith(QStringLiteral("Could not write \u201Cmix.wav\u201D: ")))
        << unwritable.description().toStdString();
    // The prefix "Could not write “mix.wav”: " is 27 characters, so more than 30 means a reason of
    // at least four characters follows it.
    EXPECT_GT(unwritable.description().size(), 30);
}

// a lasts 10 s at 0.5, b lasts 12 s at 0.25 but is muted; the mix still runs 12 s, silent once a
// ends.
TEST_F(MixExportTest, TheMixIsAsLongAsTheLongestStemEvenWhenItIsMuted)
{
    const StemTrackList tracks {makeTrack(writeConstant(path("a.wav"), kRate, 10.0, 0.5f)),
        makeTrack(writeConstant(path("b.wav"), kRate, 12.0, 0.25f))};
    tracks[1]->setMuted(true);
    load(tracks);
    exportTo(tracks, "mix.wav");

    SF_INFO info {};
    const std::vector<int> mix = readPcm24("mix.wav", info);
    ASSERT_EQ(info.frames, 12 * kRate);
    // Half of 24-bit full scale, 0.5 × 8388608; the file is mono, so the index is the frame.
    EXPECT_EQ(mix[0], 4194304);
    EXPECT_EQ(mix[10 * kRate - 1], 4194304);
    // Frames 80000 to 95999 are the muted stem's extra two seconds and must be exact silence.
    for (long long i = 10 * kRate; i < 12 * kRate; ++i)
        ASSERT_EQ(mix[std::size_t(i)], 0) << "frame " << i;
}

TEST_F(MixExportTest, TheMixKeepsTheLastFrameWhenTheDurationRoundsDown)
{
    // 88218 / 44100 * 44100 comes out just under 88218 in double arithmetic.
    ASSERT_LT(88218.0 / 44100.0 * 44100.0, 88218.0);
    // 88218 frames at 44100 Hz; a frame count recomputed from the duration and truncated would
    // lose the last frame.
    const StemTrackPtr track
        = makeTrack(writeWav(path("a.wav"), 44100, 1, 88218, [](long long, int) { return 0.5f; }));
    load({track});
    exportTo({track}, "mix.wav");
    SF_INFO info {};
    const std::vector<int> mix = readPcm24("mix.wav", info);
    EXPECT_EQ(info.frames, 88218);
    // The last sample is 0.5, so the final frame holds audio rather than padding.
    EXPECT_EQ(mix.back(), 4194304);
}

TEST_F(MixExportTest, InPhaseStemsBeyondFullScaleClipInsteadOfWrapping)
{
    // A square wave switching every 10 frames between +1 and −1; two equal stems in phase sum to
    // ±2.
    auto square = [](long long i, int) { return (i / 10) % 2 ? -1.0f : 1.0f; };
    const StemTrackList tracks {makeTrack(writeWav(path("a.wav"), kRate, 1, 400, square)),
        makeTrack(writeWav(path("b.wav"), kRate, 1, 400, square))};
    load(tracks);
    exportTo(tracks, "mix.wav");

    SF_INFO info {};
    const std::vector<int> mix = readPcm24("mix.wav", info);
    ASSERT_EQ(info.frames, 400);
    // The sum clips to the 24-bit extremes 8388607 and −8388608; wrapping would show the opposite
    // sign.
    for (long long i = 0; i < 400; ++i)
        ASSERT_EQ(mix[std::size_t(i)], square(i, 0) > 0 ? 8388607 : -8388608) << "frame " << i;
}

TEST_F(MixExportTest, AFailedExportLeavesAnExistingFileAsItWasAndNothingBehind)
{
    const StemTrackList tracks {noiseStem("a.wav", 1), noiseStem("b.wav", 2)};
    load(tracks);
    // A good mix.wav is written first, to be compared after the failed export.
    exportTo(tracks, "mix.wav");
    QFile existing(path("mix.wav"));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    const QByteArray before = existing.readAll();
    existing.close();
    // Hidden files are listed too, so a dot-named temporary file left behind would show up.
    const QStringList filesBefore = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);

    // b.wav is deleted after loading, and the export fails when it reaches that file.
    ASSERT_TRUE(QFile::remove(path("b.wav")));
    tracks[0]->setVolume(0.5);
    const AudioEngineError error = exportError(tracks, "mix.wav");
    EXPECT_EQ(error.description(), QStringLiteral("Audio file not found: b.wav"));

    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), before);
    QStringList filesAfter = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    // b.wav was removed on purpose; adding it back makes the listing comparable with the one taken
    // before.
    filesAfter.append(QStringLiteral("b.wav"));
    filesAfter.sort();
    EXPECT_EQ(filesAfter, filesBefore);
}

TEST_F(MixExportTest, AMonoStemIsHeardOnEveryChannelAndTheWidestStemSetsTheChannels)
{
    // Both orders: a mono first stem must not take the stereo stem's right channel away.
    for (const bool monoFirst : {false, true}) {
        SCOPED_TRACE(monoFirst ? "mono first" : "stereo first");
        // a is stereo noise with seed 1, b mono noise with seed 2; the swap runs the same check in
        // the reverse order.
        StemTrackList tracks {noiseStem("a.wav", 1, 1.0, 2), noiseStem("b.wav", 2, 1.0, 1)};
        if (monoFirst)
            std::swap(tracks[0], tracks[1]);
        load(tracks);
        exportTo(tracks, "mix.wav");
        SF_INFO info {};
        const std::vector<int> mix = readPcm24("mix.wav", info);
        // The output has two channels whichever stem comes first.
        ASSERT_EQ(info.channels, 2);
        ASSERT_EQ(info.frames, kRate);
        for (long long i = 0; i < info.frames; ++i) {
            for (int c = 0; c < 2; ++c) {
                float expected = 0.0f;
                // The mono stem's only channel, noise(·, i, 0), is added to both output channels.
                expected += monoFirst ? noise(2, i, 0) : noise(1, i, c);
                expected += monoFirst ? noise(1, i, c) : noise(2, i, 0);
                ASSERT_EQ(mix[std::size_t(i * 2 + c)], VectorMath::toPcm24(expected))
                    << "frame " << i << " channel " << c;
            }
        }
    }
}

TEST_F(MixExportTest, TheExtensionNamesTheContainerAndAnyOtherGetsWavAppended)
{
    const StemTrackList tracks {noiseStem("a.wav", 1, 0.5)};
    load(tracks);
    struct Case
    {
        const char* asked;
        const char* written;
        int format;
    };
    // Known extensions keep the name and choose the container, matched regardless of case; any
    // other name gets ".wav" appended, so "mix.mp3" becomes "mix.mp3.wav".
    const Case cases[] = {
        {"mix.aiff", "mix.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"mix.aif", "mix.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"mix.flac", "mix.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"mix.WAV", "mix.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"mix.mp3", "mix.mp3.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"mix", "mix.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        exportTo(tracks, QString::fromLatin1(c.asked));
        SF_INFO info {};
        const std::vector<int> mix = readPcm24(QString::fromLatin1(c.written), info);
        EXPECT_EQ(info.format, c.format);
        // 0.5 s at 8000 Hz is 4000 frames.
        ASSERT_EQ(info.frames, kRate / 2);
        // mix[1] is the right channel of the first frame.
        EXPECT_EQ(mix[1], VectorMath::toPcm24(noise(1, 0, 1)));
        if (QByteArray(c.asked) != QByteArray(c.written)) {
            // A renamed export does not also create a file under the asked name.
            EXPECT_FALSE(QFile::exists(path(QString::fromLatin1(c.asked))));
        }
    }
}

namespace {
// Sign changes of one channel of interleaved samples, over the middle of the signal.
int zeroCrossings(const std::vector<float>& samples, int channels, int channel)
{
    int crossings = 0;
    const std::size_t frames = samples.size() / std::size_t(channels);
    // Only the middle eight tenths are counted; starting at frames / 10 + 1 keeps i − 1 inside
    // that span.
    for (std::size_t i = frames / 10 + 1; i < frames - frames / 10; ++i)
        crossings
            += (samples[i * channels + channel] >= 0.0f) != (samples[(i - 1) * channels + channel] >= 0.0f);
    return crossings;
}
} // namespace

TEST_F(MixExportTest, AStemAtAnotherRateKeepsItsPitchInPlaybackAndExport)
{
    // A 330 Hz tone at 48 kHz after a silent 44.1 kHz stem: both are heard at 44.1 kHz.
    const auto tone
        = [](long long i, int) { return 0.5f * float(std::sin(2.0 * M_PI * 330.0 * double(i) / 48000.0)); };
    // The silent stem is at 44.1 kHz, the rate the engine runs at; the 48 kHz tone must be
    // converted to it rather than read at the wrong rate.
    const StemTrackList tracks {
        makeTrack(writeWav(path("a.wav"), 44100, 1, 44100, [](long long, int) { return 0.0f; })),
        makeTrack(writeWav(path("tone.wav"), 48000, 1, 48000, tone))};
    load(tracks);
    EXPECT_EQ(m_engine->sampleRate(), 44100.0);

    exportTo(tracks, "mix.wav");
    SF_INFO info {};
    const std::vector<float> exported = readAll(path("mix.wav"), &info);
    EXPECT_EQ(info.samplerate, 44100);
    // One second at 44.1 kHz, the same length as the tone's 48000 frames at 48 kHz.
    ASSERT_EQ(info.frames, 44100);
    // 0.8 s of 330 Hz crosses zero 528 times (303 Hz, the tone read at the wrong rate: 485).
    EXPECT_NEAR(zeroCrossings(exported, 1, 0), 528, 2);

    // Playback waits for the cache before rendering the same second from the mixer.
    ASSERT_TRUE(m_engine->waitUntilBuffered());
    m_engine->play();
    const std::vector<float> played = render(m_engine->mixer(), 1, 44100)[0];
    ASSERT_EQ(played.size(), exported.size());
    // The export is quantised to 24 bits while playback stays float, so they may differ by one
    // 24-bit step.
    for (std::size_t i = 0; i < played.size(); ++i)
        ASSERT_NEAR(played[i], exported[i], 1.0 / 8388608.0) << "frame " << i;
}

TEST_F(MixExportTest, ARangeHoldsExactlyTheFramesTheWholeMixHasThere)
{
    // Stereo noise, a mono stem that ends early and one at another rate (converted while read,
    // so the range must start the conversion where a run from the start would be).
    const StemTrackList tracks {noiseStem("a.wav", 1, 2.0), noiseStem("b.wav", 2, 0.5, 1),
        makeTrack(
            writeWav(path("c.wav"), 11025, 2, 2 * 11025, [](long long i, int c) { return noise(3, i, c); }))};
    tracks[1]->setVolume(0.7);
    load(tracks);
    // The whole mix is 2 s, 16000 frames, and each range export is checked against it.
    exportTo(tracks, "whole.wav");
    SF_INFO whole {};
    const std::vector<int> all = readPcm24("whole.wav", whole);
    ASSERT_EQ(whole.frames, 2 * kRate);

    struct Case
    {
        std::optional<double> start, end;
        long long firstFrame, frames;
    };
    // Frames are round(seconds × 8000): 0.25 s is frame 2000, 1.0001 s rounds to frame 8001.
    for (const Case& c : {Case {0.25, 0.75, 2000, 4000}, Case {0.6, std::nullopt, 4800, 11200},
             Case {std::nullopt, 1.0001, 0, 8001}, Case {1.5, 2.0, 12000, 4000}, Case {0.0, 0.0001, 0, 1}}) {
        // A missing start means frame 0 and a missing end the end of the mix: 0.6 s onward is
        // frames 4800 to 16000, 11200 frames; 0.0001 s is 0.8 frame and rounds to 1.
        SCOPED_TRACE(testing::Message() << "from frame " << c.firstFrame);
        MixExportOptions options;
        options.startSeconds = c.start;
        options.endSeconds = c.end;
        exportTo(tracks, "part.wav", options);
        SF_INFO info {};
        const std::vector<int> part = readPcm24("part.wav", info);
        ASSERT_EQ(info.frames, c.frames);
        // Stereo samples are interleaved, so frame n starts at index 2n of the whole mix.
        const auto from = all.begin() + c.firstFrame * 2;
        // mismatch finds the first sample of the range that differs from the whole mix at the same
        // frame.
        const auto [mine, theirs] = std::mismatch(part.begin(), part.end(), from);
        EXPECT_TRUE(mine == part.end())
            << "frame " << (mine - part.begin()) / 2
            << " of the range differs: " << (mine == part.end() ? 0 : *mine) << " against " << *theirs;
    }

    // Equal start and end leave no frames, which is an error and writes no file.
    MixExportOptions empty;
    empty.startSeconds = 1.0;
    empty.endSeconds = 1.0;
    EXPECT_EQ(exportError(tracks, "empty.wav", empty).description(),
        QStringLiteral("Export failed: The range to export is empty"));
    EXPECT_FALSE(QFile::exists(path("empty.wav")));
}

TEST_F(MixExportTest, AStretchedExportHasTheTempoAndKeyOfPlaybackFromItsFirstFrameToItsLast)
{
    constexpr int rate = 44100;
    const auto tone
        = [](long long i, int) { return 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / rate)); };
    const StemTrackList tracks {makeTrack(writeWav(path("tone.wav"), rate, 2, 3 * rate, tone))};
    load(tracks);

    struct Case
    {
        double tempo;
        int semitones;
        std::optional<double> start, end;
        double hz;
        long long frames;
    };
    for (const Case& c : {Case {0.8, 0, {}, {}, 440.0, 3 * rate * 5 / 4},
             Case {1.0, 12, {}, {}, 880.0, 3 * rate}, Case {0.5, -12, 1.0, 2.5, 220.0, 3 * rate}}) {
        // Tempo divides the length and semitones shift the pitch: 3 s at tempo 0.8 lasts 3.75 s,
        // 165375 frames; +12 semitones doubles 440 Hz to 880 Hz at the same length; the 1.5 s from
        // 1.0 to 2.5 s at tempo 0.5 last 3 s, an octave down at 220 Hz.
        SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << ", " << c.semitones << " semitones");
        MixExportOptions options;
        options.tempo = c.tempo;
        options.semitones = c.semitones;
        options.startSeconds = c.start;
        options.endSeconds = c.end;
        exportTo(tracks, "shaped.wav", options);
        SF_INFO info {};
        std::vector<float> left = readAll(path("shaped.wav"), &info);
        ASSERT_EQ(info.frames, c.frames);
        // Compacting the left channel in place works going forward, since the read index 2i is
        // never below the write index i.
        for (std::size_t i = 0; i < std::size_t(info.frames); ++i)
            left[i] = left[2 * i];
        left.resize(std::size_t(info.frames));
        EXPECT_NEAR(ToneAnalysis::dominantFrequency(left, 4096, rate), c.hz, 1.0);
        // The tone sounds from the first frame to the last, not after a ramp or before a tail.
        EXPECT_NEAR(double(ToneAnalysis::soundingEnd(left, 0.15)), double(c.frames), 0.02 * rate);
        // RMS of the first 1024 frames: a sine of amplitude 0.5 has about 0.35, so a fade-in at
        // the start would pull it under 0.2.
        double sum = 0.0;
        for (std::size_t i = 0; i < 1024; ++i)
            sum += double(left[i]) * left[i];
        EXPECT_GT(std::sqrt(sum / 1024.0), 0.2);
    }
}

TEST_F(MixExportTest, AUnityMixOfEveryStemPlaysNoPartTwice)
{
    // Sub-stems that partition their parent: drums = kick + snare, vocals = lead + background.
    const auto part
        = [](unsigned seed) { return [seed](long long i, int c) { return 0.2f * noise(seed, i, c); }; };
    // A parent's sample is the sum of its two parts, each 0.2 × noise.
    const auto sum = [](unsigned a, unsigned b) {
        return [a, b](long long i, int c) { return 0.2f * noise(a, i, c) + 0.2f * noise(b, i, c); };
    };
    const struct
    {
        const char* id;
        std::function<float(long long, int)> sample;
        bool topLevel;
    } stems[] = {
        {"vocals", sum(1, 2), true},
        {"lead_vocals", part(1), false},
        {"bg_vocals", part(2), false},
        {"drums", sum(3, 4), true},
        {"kick", part(3), false},
        {"snare", part(4), false},
        {"bass", part(5), true},
    };
    QList<QUrl> every;
    QList<QUrl> top;
    // Every stem is written as a one-second stereo file; top collects only the parents and bass.
    for (const auto& stem : stems) {
        const QUrl file = writeWav(path(QString::fromLatin1(stem.id) + ".wav"), kRate, 2, kRate, stem.sample);
        every.append(file);
        if (stem.topLevel)
            top.append(file);
    }
    const auto mixOf = [&](const StemTrackList& tracks, const QString& name) {
        load(tracks);
        exportTo(tracks, name);
        SF_INFO info {};
        return readPcm24(name, info);
    };
    // The reference is the mix of the top-level stems alone.
    const std::vector<int> plain = mixOf(TrackFactory::makeTracks(top), "top.wav");

    // As loaded: the sub-stems start muted under their parents.
    const StemTrackList all = TrackFactory::makeTracks(every);
    // makeTracks mutes exactly the sub-stems, so the mix of all seven equals the reference sample
    // for sample.
    for (const StemTrackPtr& track : all)
        EXPECT_EQ(track->isMuted(), track->category().isSubStem()) << track->category().id.toStdString();
    EXPECT_EQ(mixOf(all, "all.wav"), plain);

    // Where the rule knows which parts sum to their parent, the parent gives way to them once
    // all of them are loaded; kick and snare are only two of the drums' four parts.
    const StemHierarchy partitioned({{QStringLiteral("vocals"), {"lead_vocals", "bg_vocals"}},
        {QStringLiteral("drums"), {"kick", "snare", "toms", "cymbals"}}});
    // All seven are unmuted, then the hierarchy's defaults apply: vocals has both its listed parts
    // loaded and gives way to them, while drums lacks toms and cymbals and stays, with kick and
    // snare muted instead.
    const StemTrackList parts = TrackFactory::makeTracks(every);
    for (const StemTrackPtr& track : parts)
        track->setMuted(false);
    partitioned.applyDefaults(parts);
    for (const StemTrackPtr& track : parts) {
        const QString& id = track->category().id;
        EXPECT_EQ(track->isMuted(), id == "kick" || id == "snare" || id == "vocals") << id.toStdString();
    }
    const std::vector<int> replaced = mixOf(parts, "parts.wav");
    ASSERT_EQ(replaced.size(), plain.size());
    // Parts summed in the mix and parents summed before being written round differently, so two
    // 24-bit codes of slack are allowed.
    for (std::size_t i = 0; i < plain.size(); ++i)
        ASSERT_NEAR(replaced[i], plain[i], 2) << "sample " << i;
}
