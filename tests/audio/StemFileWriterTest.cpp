// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioTestSupport.h"
#include "audio/AudioEngineError.h"
#include "audio/Mp4Boxes.h"
#include "audio/StemFileExport.h"
#include "audio/StemFileLayout.h"
#include "audio/StemFileReader.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace AudioTestSupport;

namespace {

constexpr int kRate = 44100;
// Not a whole number of 1024-sample frames, so AAC's padding shows.
constexpr long long kFrames = 44100 + 777;

// Tones with a little noise, like music in that most energy lies below the lossy codec's cut-off,
// on the 24-bit grid so that a lossless 24-bit codec must give back exactly these floats.
float gridNoise(unsigned seed, long long i, int c)
{
    // This is time in seconds at kRate. It drives the tones, while the noise is indexed by the raw
    // frame number.
    const double t = double(i) / kRate;
    double v = 0.005 * noise(seed, i, c);
    for (int k = 1; k <= 3; ++k)
        v += 0.1 / k * std::sin(2.0 * M_PI * (110.0 * seed + 370.0 * k + 50.0 * c) * t);
    // Scaling by 8388608 (2^23), rounding and dividing back puts each value on the 24-bit PCM
    // grid. For example, 0.1 becomes 838861/8388608.
    return float(std::nearbyint(v * 8388608.0) / 8388608.0);
}

// Holds what libavformat reports for one audio stream: the channel count from its channel layout,
// its sample rate, and whether the default disposition bit is set.
struct StreamFacts
{
    int channels = 0;
    int sampleRate = 0;
    bool isDefault = false;
};

// Returns one entry per audio stream, in container order. A file that cannot be opened gives an
// empty list, which the callers' size assertions then report. When tags is given, the
// container-level metadata is copied into it, and the caller must release it with av_dict_free.
std::vector<StreamFacts> audioStreams(const QString& path, AVDictionary** tags = nullptr)
{
    std::vector<StreamFacts> streams;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return streams;
    // Probes packets so codecpar is filled in for every stream. Its return value is not checked.
    avformat_find_stream_info(input, nullptr);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            streams.push_back({s->codecpar->ch_layout.nb_channels, s->codecpar->sample_rate,
                (s->disposition & AV_DISPOSITION_DEFAULT) != 0});
    }
    if (tags)
        av_dict_copy(tags, input->metadata, 0);
    avformat_close_input(&input);
    return streams;
}

// The enabled bit of every track header, read from the file's boxes.
std::vector<bool> trackEnabledFlags(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const auto moov = Mp4Boxes::find(file, {"moov"});
    std::vector<bool> flags;
    if (!moov)
        return flags;
    // Walks only moov's direct children and skips every box that is not a trak, so the flags
    // follow the order of the tracks in the file.
    for (const auto& trak : Mp4Boxes::children(*moov, 0, moov->size())) {
        if (trak.type != "trak")
            continue;
        // Searches each trak's payload for tkhd. A trak without one yields an empty array, and so
        // a false flag.
        const QByteArray tkhd = Mp4Boxes::find(moov->mid(trak.payloadOffset(), trak.payloadSize()), {"tkhd"})
                                    .value_or(QByteArray());
        // In a tkhd payload, byte 0 is the version and bytes 1 to 3 hold the 24-bit flags. Bit 0
        // of byte 3 is the track-enabled flag of ISO base media files.
        flags.push_back(tkhd.size() >= 4 && (quint8(tkhd[3]) & 1) != 0);
    }
    return flags;
}

// Computes the ratio of reference energy to error energy, in decibels. If actual is shorter, its
// missing tail counts as zeros. If it is longer, the extra samples are ignored, which is what lets
// padded AAC output be compared. An error of 1% of the amplitude everywhere gives a ratio of 10^4,
// which is 40 dB.
double signalToDifferenceDb(const std::vector<float>& reference, const std::vector<float>& actual)
{
    double signal = 0.0;
    double difference = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        const double d = double(reference[i]) - (i < actual.size() ? actual[i] : 0.0f);
        difference += d * d;
    }
    // The 1e-30 floor keeps an exact match finite instead of dividing by zero. An empty or silent
    // reference makes the signal zero, and log10 of zero is minus infinity.
    return 10.0 * std::log10(signal / std::max(difference, 1e-30));
}

// Each test gets a fresh temporary folder for its WAV stems and outputs. Call makeSong before
// exportStemFile or expectedTracks, because both read m_stems and m_items.
class StemFileWriterTest : public ::testing::Test
{
protected:
    // An assertion in SetUp aborts the test when the temporary folder could not be created.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes a WAV of kFrames frames at kRate. Each seed has its own tones, so stems that were
    // swapped or summed into the wrong slot would show up in the comparisons.
    QUrl stem(const QString& name, unsigned seed, int channels = 2)
    {
        return writeWav(path(name), kRate, channels, kFrames,
            [seed](long long i, int c) { return gridNoise(seed, i, c); });
    }

    // drums, bass, kick (dropped: drums is there), guitar and other (both into "other"), no vocals.
    void makeSong()
    {
        // Bass is written mono (channels = 1), which forces the fold to spread a one-channel file
        // over both stereo sides.
        m_stems = {{"drums", stem("drums.wav", 1)}, {"bass", stem("bass.wav", 2, 1)},
            {"kick", stem("kick.wav", 3)}, {"guitar", stem("guitar.wav", 4)},
            {"other", stem("other.wav", 5)}};
        // Every file enters the mix at gain 1 except bass at 0.5. The master therefore differs
        // from a plain sum of the unscaled folded stems that expectedTracks builds.
        for (const StemFileInput& s : m_stems)
            m_items.append({s.file, s.id == QLatin1String("bass") ? 0.5f : 1.0f});
    }

    void exportStemFile(StemFileCodec codec, const QString& name)
    {
        // render exports the mix plus the folded slots in one file. Its total length is
        // kFrames/kRate seconds, just over one second.
        try {
            StemFileExport::render(m_items, StemFileLayout::fold(m_stems), QUrl::fromLocalFile(path(name)),
                double(kFrames) / kRate, codec, {QStringLiteral("Song Title"), QStringLiteral("The Ärtist")});
        } catch (const AudioEngineError& error) {
            // Turns the exception into a test failure that carries its description. FAIL() returns
            // only from this helper, so the caller carries on and its own checks fail next.
            FAIL() << error.description().toStdString();
        }
    }

    // The expected tracks: the mix as the mix export writes it, then the four folded slots.
    std::vector<std::vector<float>> expectedTracks()
    {
        // Builds track 0 with the same items and length through MixRenderer. The master stored in
        // the stem file must equal what the plain mix export writes.
        MixRenderer::render(m_items, QUrl::fromLocalFile(path("reference-mix.wav")), double(kFrames) / kRate);
        std::vector<std::vector<float>> tracks {readAll(path("reference-mix.wav"))};
        // Reads a stem WAV and returns interleaved stereo of kFrames frames. A mono file's single
        // channel feeds both sides, and a stereo file is copied as it is.
        const auto stereo = [&](const QString& name) {
            SF_INFO info {};
            const std::vector<float> data = readAll(path(name), &info);
            std::vector<float> out(std::size_t(kFrames * 2));
            for (long long i = 0; i < kFrames; ++i)
                for (int c = 0; c < 2; ++c)
                    out[std::size_t(i * 2 + c)]
                        = data[std::size_t(i * info.channels + (info.channels == 1 ? 0 : c))];
            return out;
        };
        tracks.push_back(stereo("drums.wav"));
        tracks.push_back(stereo("bass.wav")); // mono on both sides
        // The other slot is the sample-by-sample sum of guitar and other. Kick has no expectation
        // of its own.
        std::vector<float> other = stereo("guitar.wav");
        const std::vector<float> rest = stereo("other.wav");
        for (std::size_t i = 0; i < other.size(); ++i)
            other[i] += rest[i];
        tracks.push_back(other);
        tracks.push_back(std::vector<float>(std::size_t(kFrames * 2), 0.0f)); // no vocals: silence
        return tracks;
    }

    // Extracts the four stems of an exported file into the decoded folder and reads each back as
    // floats, in the order the reader returns them. The folder is created first so the extractor
    // has somewhere to write.
    std::vector<std::vector<float>> decodedStems(const QString& name)
    {
        QDir().mkpath(path("decoded"));
        std::vector<std::vector<float>> stems;
        for (const QUrl& url : StemFileReader::extractStems(QUrl::fromLocalFile(path(name)), path("decoded")))
            stems.push_back(readAll(url.toLocalFile()));
        return stems;
    }

    QTemporaryDir m_dir;
    QList<StemFileInput> m_stems;
    QList<MixItem> m_items;
};

// With ALAC, the file holds five stereo 44.1 kHz streams. Only the first is default and enabled.
// The title and artist tags, one with a non-ASCII letter, must survive. The stems and the master
// must decode bit for bit to the expected floats, which is possible because every input lies on
// the 24-bit grid.
TEST_F(StemFileWriterTest, AlacHoldsTheMixAndTheFoldedStemsExactly)
{
    makeSong();
    exportStemFile(StemFileCodec::alac, "song.stem.m4a");
    const QString file = path("song.stem.m4a");

    AVDictionary* tags = nullptr;
    const std::vector<StreamFacts> streams = audioStreams(file, &tags);
    ASSERT_EQ(streams.size(), 5u);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        EXPECT_EQ(streams[i].channels, 2) << "track " << i;
        EXPECT_EQ(streams[i].sampleRate, 44100) << "track " << i;
        EXPECT_EQ(streams[i].isDefault, i == 0) << "track " << i;
    }
    // The mix track is the only enabled one. The four stem tracks are stored disabled, so a plain
    // player sees a single track.
    EXPECT_EQ(trackEnabledFlags(file), (std::vector<bool> {true, false, false, false, false}));
    const AVDictionaryEntry* title = av_dict_get(tags, "title", nullptr, 0);
    const AVDictionaryEntry* artist = av_dict_get(tags, "artist", nullptr, 0);
    // A missing tag compares against the empty string, so the check fails cleanly instead of
    // reading through a null entry.
    EXPECT_STREQ(title ? title->value : "", "Song Title");
    EXPECT_STREQ(artist ? artist->value : "", "The Ärtist");
    av_dict_free(&tags);

    // The master, decoded apart from the stems, and the stems.
    const std::vector<std::vector<float>> expected = expectedTracks();
    const std::vector<std::vector<float>> stems = decodedStems("song.stem.m4a");
    // Only the four stems are extracted, so stem s is compared with expected[s + 1]. The master is
    // checked on its own below.
    ASSERT_EQ(stems.size(), 4u);
    for (std::size_t s = 0; s < stems.size(); ++s) {
        ASSERT_EQ(stems[s].size(), expected[s + 1].size()) << "stem " << s;
        // Using EXPECT_TRUE on == rather than EXPECT_EQ keeps gtest from printing two vectors of
        // about 90,000 floats when they differ.
        EXPECT_TRUE(stems[s] == expected[s + 1]) << "stem " << s << " differs";
    }
    // The master is the first track: remux it alone to a WAV with the ffmpeg program's own decoder.
    QProcess ffmpeg;
    // -map 0:a:0 picks the first audio stream. pcm_s24le keeps every value on the 24-bit grid, so
    // the comparison with expected[0] can be exact.
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {"-v", "error", "-i", file, "-map", "0:a:0", "-c:a", "pcm_s24le", path("master.wav")});
    // The 60-second limit stops a hung ffmpeg from stalling the test run.
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    EXPECT_TRUE(readAll(path("master.wav")) == expected[0]);
}

// AAC is lossy, so the check is looser. Each decoded stem must be a whole number of 1024-sample
// frames, at least as long as its input, and within 20 dB signal-to-difference of it. The silent
// vocals slot must stay near zero.
TEST_F(StemFileWriterTest, AacTracksAreWholeFramesCloseToTheInputs)
{
    makeSong();
    exportStemFile(StemFileCodec::aac, "song.stem.mp4");
    const std::vector<StreamFacts> streams = audioStreams(path("song.stem.mp4"));
    ASSERT_EQ(streams.size(), 5u);
    EXPECT_EQ(
        trackEnabledFlags(path("song.stem.mp4")), (std::vector<bool> {true, false, false, false, false}));

    const std::vector<std::vector<float>> expected = expectedTracks();
    const std::vector<std::vector<float>> stems = decodedStems("song.stem.mp4");
    ASSERT_EQ(stems.size(), 4u);
    for (std::size_t s = 0; s < 3; ++s) { // the fourth is silence, where a ratio means nothing
        // Stems are interleaved stereo, so size/2 is the frame count. With kFrames = 44877, a
        // length of 45056 = 44 × 1024 would pass, while 44877 itself would not.
        EXPECT_EQ(stems[s].size() / 2 % 1024, 0u)
            << "stem " << s << " has " << stems[s].size() / 2 << " frames";
        // Decoded padding may make a stem longer but never shorter. signalToDifferenceDb ignores
        // any extra tail.
        EXPECT_GE(stems[s].size(), expected[s + 1].size());
        const double sdr = signalToDifferenceDb(expected[s + 1], stems[s]);
        EXPECT_GE(sdr, 20.0) << "stem " << s;
    }
    // This finds the sample with the largest magnitude in the silent vocals slot. A peak is tested
    // here because the signal-to-difference ratio has no signal to compare against.
    const float loudest = *std::max_element(
        stems[3].begin(), stems[3].end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_LT(std::abs(loudest), 1e-4f);
}

// Reads the raw payload of moov/udta/stem and parses it as JSON. It must hold version 1, both
// mastering stages disabled, and four slots in the order Drums, Bass, Other, Vocals with fixed
// colours. StemFileReader::inspect must then report the same names, say that metadata is present,
// and give the codec as aac.
TEST_F(StemFileWriterTest, StemBoxUnderUserDataDescribesTheSlots)
{
    makeSong();
    exportStemFile(StemFileCodec::aac, "song.stem.m4a");
    QFile file(path("song.stem.m4a"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto box = Mp4Boxes::find(file, {"moov", "udta", "stem"});
    ASSERT_TRUE(box);
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(*box, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << box->toStdString();
    EXPECT_EQ(json["version"].toInt(), 1);
    // Because toBool's default is true, a missing key fails the check. Only an explicit false
    // passes.
    EXPECT_FALSE(json["mastering_dsp"]["compressor"]["enabled"].toBool(true));
    EXPECT_FALSE(json["mastering_dsp"]["limiter"]["enabled"].toBool(true));
    const QJsonArray stems = json["stems"].toArray();
    ASSERT_EQ(stems.size(), 4);
    const char* names[] = {"Drums", "Bass", "Other", "Vocals"};
    const char* colors[] = {"#FF5500", "#9B59B6", "#8C8C91", "#00C1C1"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stems[i]["name"].toString(), QLatin1String(names[i]));
        EXPECT_EQ(stems[i]["color"].toString(), QLatin1String(colors[i]));
    }

    const auto facts = StemFileReader::inspect(QUrl::fromLocalFile(path("song.stem.m4a")));
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->hasMetadata);
    EXPECT_EQ(facts->codec, QStringLiteral("aac"));
    EXPECT_EQ(facts->names, (QStringList {"Drums", "Bass", "Other", "Vocals"}));
}

// Makes four writes that must fail: a vocals slot naming a file that was never written, a cancel
// raised before the call, an output folder that does not exist, and a master at 2 Hz. Afterwards
// the folder's file list must be unchanged and old.stem.m4a must still hold its earlier bytes. The
// failures may leave no stray temporary file and may not replace the target.
TEST_F(StemFileWriterTest, FailedWriteLeavesNoFileAndKeepsAnOldOne)
{
    makeSong();
    QFile old(path("old.stem.m4a"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier export");
    old.close();
    // A master at 2 Hz would become hours of audio at 44.1 kHz: refused before encoding.
    const QUrl slow = writeWav(path("slow.wav"), 2, 2, 64000, [](long long, int) { return 0.1f; });
    // The listing is taken after slow.wav exists, so only files left by the failed writes could
    // change it.
    const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);

    // A stem that vanished after the choice, and a cancel once the file has been started.
    QList<StemFileSlot> missing = StemFileLayout::fold(m_stems);
    // Slot 3 is vocals, which this song leaves empty. It gets a path that was never created.
    missing[3].files.append(QUrl::fromLocalFile(path("gone.wav")));
    EXPECT_THROW(StemFileWriter::write(m_stems[0].file, missing, QUrl::fromLocalFile(path("old.stem.m4a")),
                     StemFileCodec::alac, {}),
        AudioEngineError);
    // The flag is set before the call, and the target is the existing old file, which must
    // survive.
    const std::atomic<bool> cancelled {true};
    EXPECT_THROW(StemFileWriter::write(m_stems[0].file, StemFileLayout::fold(m_stems),
                     QUrl::fromLocalFile(path("old.stem.m4a")), StemFileCodec::aac, {}, &cancelled),
        AudioEngineError);
    EXPECT_THROW(StemFileWriter::write(m_stems[0].file, StemFileLayout::fold(m_stems),
                     QUrl::fromLocalFile(path("no-such-folder/new.stem.m4a")), StemFileCodec::aac, {}),
        AudioEngineError);

    // The master is slow.wav: 64000 frames at 2 Hz, the master that the comment above says is
    // refused before encoding. The target new.stem.m4a must not appear.
    EXPECT_THROW(StemFileWriter::write(slow, StemFileLayout::fold(m_stems),
                     QUrl::fromLocalFile(path("new.stem.m4a")), StemFileCodec::aac, {}),
        AudioEngineError);

    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), before);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("earlier export"));
}

// A full write must report progress at least twice, with shares in non-decreasing order, starting
// at zero or above and ending at exactly 1.0. A second write then cancels from inside its own
// progress callback and must throw without leaving b.stem.m4a or anything else behind.
TEST_F(StemFileWriterTest, ProgressRisesToTheWholeAndACancelMidWayLeavesNoFile)
{
    makeSong();
    std::vector<double> shares;
    StemFileWriter::write(m_stems[0].file, StemFileLayout::fold(m_stems),
        QUrl::fromLocalFile(path("a.stem.m4a")), StemFileCodec::aac, {}, nullptr,
        [&](double share) { shares.push_back(share); });
    ASSERT_GE(shares.size(), 2u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_GE(shares.front(), 0.0);
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);

    // Cancelled from the progress report, as the window's Cancel does while the encoders run.
    const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
    std::atomic<bool> cancelled {false};
    EXPECT_THROW(StemFileWriter::write(m_stems[0].file, StemFileLayout::fold(m_stems),
                     QUrl::fromLocalFile(path("b.stem.m4a")), StemFileCodec::aac, {}, &cancelled,
                     [&](double share) {
                         // The first report may be 0.0, before any work. Waiting for a positive
                         // share means the cancel arrives once encoding is under way.
                         if (share > 0.0)
                             cancelled = true;
                     }),
        AudioEngineError);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), before);
}

// Each case lists stem ids and the ids expected in the drums, bass, other and vocals slots. If
// drums or vocals is present, it stands alone and the finer kinds of that group are dropped.
// Without it, those kinds are summed into the slot. Unknown ids go to other. Empty input still
// gives four empty slots.
TEST(StemFileLayoutTest, FoldsStemKindsIntoTheFourSlots)
{
    // No file is created at these paths. The URLs only have to compare equal, which they do
    // because they are built the same way.
    const auto url = [](const char* id) { return QUrl::fromLocalFile(QStringLiteral("/s/%1.wav").arg(id)); };
    struct Case
    {
        QStringList ids;
        QList<QStringList> slots; // drums, bass, other, vocals: the ids summed into each
    };
    const Case cases[] = {
        {{"drums", "kick", "snare", "vocals", "lead_vocals"}, {{"drums"}, {}, {}, {"vocals"}}},
        {{"kick", "snare", "toms", "cymbals"}, {{"kick", "snare", "toms", "cymbals"}, {}, {}, {}}},
        {{"lead_vocals", "bg_vocals", "vocal_fx", "bass", "guitar", "piano", "other"},
            {{}, {"bass"}, {"guitar", "piano", "other"}, {"lead_vocals", "bg_vocals", "vocal_fx"}}},
        {{"accompaniment_x", "vocals"}, {{}, {}, {"accompaniment_x"}, {"vocals"}}},
        {{}, {{}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        QList<StemFileInput> stems;
        for (const QString& id : c.ids)
            stems.append({id, url(id.toLatin1().constData())});
        const QList<StemFileSlot> slots = StemFileLayout::fold(stems);
        ASSERT_EQ(slots.size(), 4);
        for (int s = 0; s < 4; ++s) {
            // Slot order and ids must follow StemFileLayout::slotIDs() at every position.
            EXPECT_EQ(slots[s].id, StemFileLayout::slotIDs()[s]);
            QList<QUrl> expected;
            for (const QString& id : c.slots[s])
                expected.append(url(id.toLatin1().constData()));
            EXPECT_EQ(slots[s].files, expected) << c.ids.join(',').toStdString() << " slot " << s;
        }
    }
}

// Builds a five-track AAC MP4 with the ffmpeg program and splices a stem JSON box into moov's user
// data. inspect must then read the four names and the colours, with an empty string where a colour
// is missing. extractStems must give four stereo stems whose loudness rises from track to track.
TEST(StemFileReaderTest, OpensAnotherWritersStemFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Five AAC tracks of one tone at rising levels, made by the ffmpeg program, then the box added.
    const QString made = dir.filePath("made.mp4");
    QStringList args {"-v", "error"};
    for (int t = 0; t < 5; ++t)
        args << "-f"
             << "lavfi"
             << "-i" << QStringLiteral("sine=frequency=440:duration=1,volume=%1").arg(0.1 * (t + 1));
    for (int t = 0; t < 5; ++t)
        args << "-map" << QString::number(t);
    args << "-ac"
         << "2"
         << "-c:a"
         << "aac"
         << "-b:a"
         << "192k" << made;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();

    QFile in(made);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    const auto boxes = Mp4Boxes::children(bytes, 0, bytes.size());
    const auto moov
        = std::find_if(boxes.begin(), boxes.end(), [](const auto& b) { return b.type == "moov"; });
    ASSERT_NE(moov, boxes.end());
    // The splice below grows moov in place. With moov last, nothing after it moves, so the chunk
    // offsets in the sample tables still point at the right media data.
    ASSERT_EQ(moov->offset + moov->size, bytes.size()) << "moov is expected last";
    const QByteArray json = R"({"version":1,"stems":[{"name":"Kick","color":"#FF0000"},{"name":"Sub"},)"
                            R"({"name":"Keys"},{"name":"Vox","color":"#00FF00"}]})";
    const auto withBox
        = Mp4Boxes::addToUserData(bytes.mid(moov->offset, moov->size), Mp4Boxes::make("stem", json));
    ASSERT_TRUE(withBox);
    // The original moov bytes are replaced by the copy that carries the stem box.
    bytes.replace(moov->offset, moov->size, *withBox);
    const QString stemFile = dir.filePath("Other Writer.stem.mp4");
    QFile out(stemFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    const auto facts = StemFileReader::inspect(QUrl::fromLocalFile(stemFile));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->names, (QStringList {"Kick", "Sub", "Keys", "Vox"}));
    EXPECT_EQ(facts->colors, (QStringList {"#FF0000", "", "", "#00FF00"}));

    QDir().mkpath(dir.filePath("stems"));
    const QList<QUrl> stems
        = StemFileReader::extractStems(QUrl::fromLocalFile(stemFile), dir.filePath("stems"));
    ASSERT_EQ(stems.size(), 4);
    // Holds the RMS level of each extracted stem. Track 1, the mix at 0.1, is not among them, so
    // levels[0] belongs to track 2 at 0.2. Stem s is expected at (s + 2)/10 over 0.2, which is (s
    // + 2)/2: 1.5 for stem 1 and 2.5 for stem 3.
    std::vector<double> levels;
    for (const QUrl& url : stems) {
        SF_INFO info {};
        const std::vector<float> data = readAll(url.toLocalFile(), &info);
        EXPECT_EQ(info.channels, 2);
        // One second at 44.1 kHz, with 1100 frames of slack for AAC priming and padding.
        EXPECT_NEAR(double(info.frames), 44100.0, 1100.0);
        double sum = 0;
        for (float v : data)
            sum += double(v) * v;
        // Taking the maximum with 1 keeps an empty file from dividing by zero, and it gives a
        // level of 0 instead.
        levels.push_back(std::sqrt(sum / double(std::max<std::size_t>(data.size(), 1))));
    }
    // Tracks 2 to 5, in order: 0.2, 0.3, 0.4, 0.5 times the tone.
    for (std::size_t s = 1; s < levels.size(); ++s)
        EXPECT_NEAR(levels[s] / levels[0], double(s + 2) / 2.0, 0.05) << "stem " << s;

    // A plain MP4 of fewer tracks is no stem file.
    EXPECT_FALSE(StemFileReader::inspect(QUrl::fromLocalFile(dir.filePath("stems/drums.wav"))));
}

} // namespace
