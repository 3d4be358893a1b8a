// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/SeparationJob.h"
#include "WavFiles.h"
#include "audio/GrowingWavSource.h"
#include "separation/BackendMessage.h"
#include "separation/RunMarker.h"
#include "separator/InputAudio.h"
#include "separator/ProtocolWriter.h"
#include "separator/SeparatorOptions.h"
#include "separator/SeparatorProgram.h"
#include "separator/SourceModel.h"
#include "separator/StopFlag.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>

namespace {

// Four sources (or up to six set), each a fixed fraction of the mix, delivered in uneven blocks
// with one progress call per block; optionally asks for a stop after some blocks.
class FakeModel : public SourceModel
{
public:
    // Each stem the fake writes is the mix times one of these gains, so every expected output can
    // be computed from the input alone. Source index s takes kGain[s], so only the first
    // sources().size() entries are read.
    static constexpr float kGain[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.15f, 0.05f};
    // Tests that build one stem from several sources add these up; for hh, ride and crash at
    // indices 3, 4 and 5 that gives 0.4 + 0.15 + 0.05 = 0.6 of the mix.
    static float gain(std::size_t source) { return kGain[source]; }
    void setSources(std::vector<std::string> names) { m_sources = std::move(names); }
    const std::vector<std::string>& sources() const override { return m_sources; }
    // This is the rate that SetUp writes the test input at.
    int sampleRate() const override { return 44100; }
    bool separate(InputAudio& input, const Sink& sink, const Progress& progress) override
    {
        // The loop below stops once done reaches this count, so the number of blocks follows the
        // input's length.
        const std::int64_t total = input.frames();
        // This is an interleaved stereo buffer for up to 7001 frames. 7001 does not divide
        // kFrames, so the last block is short: 30011 = 4 × 7001 + 2007, which makes five blocks.
        std::vector<float> block(2 * 7001);
        // There is one plane per source and channel. Source s, channel c sits at index s*2+c, and
        // this is the order the sink receives the pointers in.
        std::vector<std::vector<float>> planes(2 * m_sources.size(), std::vector<float>(7001));
        std::int64_t done = 0;
        int blocks = 0;
        while (done < total) {
            // got is below 7001 on the last block, and only got frames of each plane are filled
            // and handed on.
            const std::int64_t got = input.read(block.data(), 7001);
            // This de-interleaves the block. Frame i of channel c is block[2i+c], and each
            // source's plane is that channel scaled by the source's gain.
            for (std::size_t s = 0; s < m_sources.size(); ++s)
                for (std::size_t c = 0; c < 2; ++c)
                    for (std::int64_t i = 0; i < got; ++i)
                        planes[s * 2 + c][std::size_t(i)] = block[std::size_t(2 * i) + c] * gain(s);
            // blocks counts the blocks already finished, so 2 means the third block. With the
            // default four sources, the last plane is the second channel of vocals, and frame 100
            // of it gets the poison value.
            if (blocks == 2 && poison)
                planes.back()[100] = *poison;
            // out points into planes, so it must be rebuilt per block only if planes could move.
            // Here it is rebuilt each time and stays valid while the sink runs.
            std::vector<const float*> out;
            for (auto& plane : planes)
                out.push_back(plane.data());
            // The sink receives only got frames. Plane entries past got keep data from the
            // previous block and are never passed on.
            sink(out.data(), got);
            done += got;
            // The hook runs after the sink has taken the block but before progress is reported. A
            // listener can therefore inspect what the job has written mid-run.
            if (afterBlock)
                afterBlock();
            // With stopAfter = 2, the stop is requested after the second of five blocks reached
            // the sink. The stop test expects the run to end by throwing StopFlag::Stopped.
            if (++blocks == stopAfter)
                StopFlag::request();
            // A false from progress ends the separation with false, which the job receives as the
            // model's result.
            if (!progress(done, total))
                return false;
        }
        // The model reports success only after every frame of the input was read and handed to the
        // sink.
        return true;
    }
    // The default of -1 never matches, because blocks is at least 1 after the increment, so no
    // stop is ever requested.
    int stopAfter = -1;
    // This is incremented by the test's loader. Tests assert 1 to show that the job keeps one
    // loaded model across runs.
    int loads = 0;
    /// Called after every block was handed on, while the run still goes.
    std::function<void()> afterBlock;
    /// A value (NaN or infinite) put into the last plane of the third block.
    std::optional<float> poison;

private:
    // The source order fixes the gains: drums 0.1, bass 0.2, other 0.3, vocals 0.4.
    std::vector<std::string> m_sources {"drums", "bass", "other", "vocals"};
};

// Each test gets a fresh temporary folder with a kFrames-long stereo WAV, a protocol file, and a
// loader that hands out the shared FakeModel.
class SeparationJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // StopFlag state is static, so it is reset before and after each test. Otherwise a stop
        // requested by one test would still be set in the next.
        StopFlag::reset();
        // protocol must be open for its handle to be handed to a ProtocolWriter by the tests that
        // read messages back.
        ASSERT_TRUE(protocol.open());
        input = dir.filePath(QStringLiteral("song.wav")).toStdString();
        // The input is 44.1 kHz stereo, the rate the fake reports, with kFrames frames of
        // WavFiles::music.
        WavFiles::write(
            input, 44100, 2, kFrames, [](std::int64_t i, int c) { return WavFiles::music(i, c); });
    }
    void TearDown() override { StopFlag::reset(); }

    // The loader ignores its arguments and returns whatever model holds when it is called. A test
    // that replaces model before makeJob therefore gets the new one.
    SeparationJob makeJob(StemFormat format = StemFormat::wav16)
    {
        RecipeChoice choice;
        choice.singleModel = QStringLiteral("htdemucs");
        return SeparationJob(
            writer, choice,
            [this](const std::string&, int, ProtocolWriter&) {
                // Every call counts, so loads shows how many times the job asked for the model.
                ++model->loads;
                return model;
            },
            format);
    }
    // The output folder lies inside the temporary folder, so all runs' files vanish with it.
    std::string outputDir() const { return dir.filePath(QStringLiteral("out")).toStdString(); }
    QStringList outputFiles() const
    {
        // Hidden files are listed, so dotted partial files or a leftover marker would fail the
        // comparisons. The sorting by name means expected lists must be alphabetical.
        return QDir(QString::fromStdString(outputDir())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // This parses the protocol, or another file, as one JSON message per line. Blank lines, such
    // as the one after the final newline, are skipped.
    std::vector<BackendMessage> messages(QFile* from = nullptr)
    {
        QFile& file = from ? *from : protocol;
        // The file is rewound so that every line written so far is read, whatever position an
        // earlier read left.
        file.seek(0);
        std::vector<BackendMessage> list;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            // "start" lists the asked ids as strings, which the application reads as a log line.
            if (line.startsWith(R"({"type": "start", )")) {
                // The "start" line is only checked to carry a "vader" array, then recorded as a
                // bare start message, because BackendMessage::decode is not used on it.
                const QJsonObject start = QJsonDocument::fromJson(line).object();
                EXPECT_TRUE(start.value(QStringLiteral("vader")).isArray()) << line.constData();
                BackendMessage startMessage;
                startMessage.type = QStringLiteral("start");
                list.push_back(startMessage);
                continue;
            }
            // Any other line must decode. One that does not is reported as a failure and left out
            // of the list.
            const auto message = BackendMessage::decode(line);
            EXPECT_TRUE(message.has_value()) << line.constData();
            if (message)
                list.push_back(*message);
        }
        return list;
    }

    // This length is not a multiple of 7001, so the fake's last block is short and exercises
    // partial writes.
    static constexpr std::int64_t kFrames = 30011;
    QTemporaryDir dir;
    QTemporaryFile protocol;
    // Tests that read messages replace this writer with one on protocol's handle. The rest run
    // with this one and never look at the protocol.
    ProtocolWriter writer {-1};
    // The model is shared so the job can hold the same instance that the test keeps inspecting and
    // configuring.
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
    std::string input;
};

TEST_F(SeparationJobTest, WritesAskedSourcesOtherAndSubStemsInTheScriptsOrder)
{
    // The writer goes on protocol's handle so that messages() reads exactly what this run wrote.
    writer = ProtocolWriter(protocol.handle());
    SeparationJob job = makeJob();
    // lead_vocals is a sub-stem of vocals and kick a sub-stem of drums. bass and other are model
    // sources.
    ASSERT_TRUE(job.run(input, outputDir(), {"bass", "lead_vocals", "kick", "other"}));

    std::vector<std::string> announced;
    std::vector<std::string> types;
    double lastProgress = -1;
    for (const BackendMessage& m : messages()) {
        types.push_back(m.type.toStdString());
        if (m.type == QLatin1String("stem_done"))
            announced.push_back(m.stem->toStdString());
        // Every progress value across the whole run must be at least the previous one.
        if (m.progress) {
            EXPECT_GE(*m.progress, lastProgress);
            lastProgress = *m.progress;
        }
    }
    EXPECT_EQ(types.front(), "start");
    EXPECT_EQ(types.back(), "complete");
    // Announcements follow the script's order, not the order asked: direct sources first, then
    // other, then the sub-stems.
    EXPECT_EQ(announced, (std::vector<std::string> {"bass", "other", "lead_vocals", "kick"}));
    // The vocals and drums were only the sub-stems' source: nothing of them is left.
    EXPECT_EQ(outputFiles(),
        (QStringList {QStringLiteral("bass.wav"), QStringLiteral("kick.wav"),
            QStringLiteral("lead_vocals.wav"), QStringLiteral("other.wav")}));

    // "other" is the sum of every source not asked for (here: other alone, since the vocals and
    // drums were asked for through their sub-stems), and bass is its own source.
    const auto mix = WavFiles::read16(input);
    // Each stem is compared against the 16-bit mix scaled by a gain, allowing one step. For
    // example, a mix sample of 16384 is 0.5; at bass's 0.2 that is 0.1, and 0.1 × 32767 = 3276.7
    // rounds to 3277.
    const auto expectScaled = [&](const char* file, float gain) {
        const auto stem = WavFiles::read16(outputDir() + "/" + file);
        ASSERT_EQ(stem.frames(), kFrames) << file;
        int worst = 0;
        for (std::size_t i = 0; i < stem.data.size(); ++i) {
            // The read-back divides by 32768 while the expected value is scaled by 32767, and the
            // one-step tolerance absorbs that difference.
            const float expected = float(mix.data[i]) / 32768.0f * gain;
            worst = std::max(worst, std::abs(int(stem.data[i]) - int(std::lrint(expected * 32767.0f))));
        }
        EXPECT_LE(worst, 1) << file;
    };
    // bass comes from its own source alone, at gain 0.2.
    expectScaled("bass.wav", FakeModel::kGain[1]);
    // other is gain[2] alone here, because drums and vocals were both used up by the asked
    // sub-stems.
    expectScaled("other.wav", FakeModel::kGain[2]);
}

TEST_F(SeparationJobTest, OtherIsTheSumOfTheUnaskedSources)
{
    writer = ProtocolWriter(protocol.handle());
    SeparationJob job = makeJob();
    // Only vocals and other are asked, so other must hold drums, bass and other: 0.1 + 0.2 + 0.3 =
    // 0.6 of the mix.
    ASSERT_TRUE(job.run(input, outputDir(), {"vocals", "other"}));
    const auto mix = WavFiles::read16(input);
    const auto other = WavFiles::read16(outputDir() + "/other.wav");
    const auto vocals = WavFiles::read16(outputDir() + "/vocals.wav");
    ASSERT_EQ(other.frames(), kFrames);
    ASSERT_EQ(vocals.frames(), kFrames);
    int worst = 0;
    for (std::size_t i = 0; i < other.data.size(); ++i) {
        const float x = float(mix.data[i]) / 32768.0f;
        // The three gains are applied to x one at a time, the same sum the job would form from
        // three separate planes.
        const float sum = x * FakeModel::kGain[0] + x * FakeModel::kGain[1] + x * FakeModel::kGain[2];
        worst = std::max(worst, std::abs(int(other.data[i]) - int(std::lrint(sum * 32767.0f))));
    }
    EXPECT_LE(worst, 1);
    // A second song reuses the loaded model.
    ASSERT_TRUE(job.run(input, dir.filePath(QStringLiteral("second")).toStdString(), {"vocals"}));
    // A single load across both runs shows that the job kept the model instead of calling the
    // loader again.
    EXPECT_EQ(model->loads, 1);
}

// A drum model given as a file makes the drum parts it names from the input itself; the rules
// would have split a drums stem it does not have. Cymbals are hi-hat, ride and crash where the
// model keeps those apart.
TEST_F(SeparationJobTest, AGivenDrumModelMakesThePartsItNames)
{
    // sources are the names the fake model reports. expected maps each written stem to the source
    // indices whose gains sum into it.
    struct Case
    {
        std::vector<std::string> sources;
        std::map<std::string, std::vector<std::size_t>> expected;
    };
    // The first model has a cymbals source of its own. The second splits it into hh, ride and
    // crash, which must be summed into cymbals: 0.4 + 0.15 + 0.05 = 0.6.
    const Case cases[] = {
        {{"kick", "snare", "cymbals", "toms"},
            {{"kick", {0}}, {"snare", {1}}, {"toms", {3}}, {"cymbals", {2}}}},
        {{"kick", "snare", "toms", "hh", "ride", "crash"},
            {{"kick", {0}}, {"snare", {1}}, {"toms", {2}}, {"cymbals", {3, 4, 5}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources.size());
        // A new model for each case sets loads back to 0 and carries only that case's sources.
        model = std::make_shared<FakeModel>();
        model->setSources(c.sources);
        SeparationJob job = makeJob();
        // Marking the model as given through a file is what makes the job take the drum parts from
        // the model's own sources.
        job.setGivenModelFile(true);
        // The folder is named after the source count, 4 or 6, so the two cases never share files.
        const std::string out = dir.filePath(QString::number(c.sources.size())).toStdString();
        ASSERT_TRUE(job.run(input, out, {"kick", "snare", "toms", "cymbals"}));
        EXPECT_EQ(model->loads, 1);
        const auto mix = WavFiles::read16(input);
        // Structured bindings over the map visit stems alphabetically. A missing file fails its
        // ASSERT and ends the whole test.
        for (const auto& [stem, sources] : c.expected) {
            float gain = 0.0f;
            for (std::size_t source : sources)
                gain += FakeModel::gain(source);
            const auto written = WavFiles::read16(out + "/" + stem + ".wav");
            ASSERT_EQ(written.frames(), kFrames) << stem;
            int worst = 0;
            for (std::size_t i = 0; i < written.data.size(); ++i) {
                const float expected = float(mix.data[i]) / 32768.0f * gain;
                worst
                    = std::max(worst, std::abs(int(written.data[i]) - int(std::lrint(expected * 32767.0f))));
            }
            EXPECT_LE(worst, 1) << stem;
        }
    }
    // A model without the parts still goes through the rules on its drums.
    model = std::make_shared<FakeModel>();
    SeparationJob job = makeJob();
    job.setGivenModelFile(true);
    // The default fake has no drum parts, so kick comes from its drums source through the rules.
    // drums is written as well because it was asked for.
    ASSERT_TRUE(job.run(input, outputDir(), {"kick", "drums"}));
    EXPECT_EQ(outputFiles(), (QStringList {QStringLiteral("drums.wav"), QStringLiteral("kick.wav")}));
}

TEST_F(SeparationJobTest, WritesStemsOtherAndSubStemsInTheAskedFormat)
{
    struct Case
    {
        StemFormat format;
        int sndfileFormat;
    };
    // These are the libsndfile format codes each written file's header must carry. FLAC is
    // expected at 24 bits, like wav24.
    const Case cases[] = {{StemFormat::wav16, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {StemFormat::wav24, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {StemFormat::flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24}};
    // The mix is read as floats once, and every format's bass stem is compared against it.
    const auto mix = WavFiles::readFloat(input);
    for (const Case& c : cases) {
        // The format's raw name serves as both the subfolder name and the failure label.
        const std::string name = StemFormats::rawValue(c.format).toStdString();
        const std::string folder = outputDir() + "/" + name;
        const std::string extension = StemFormats::fileExtension(c.format).toStdString();
        SeparationJob job = makeJob(c.format);
        // No writer is set here, so only the files are checked, not the protocol.
        ASSERT_TRUE(job.run(input, folder, {"bass", "lead_vocals", "kick", "other"})) << name;

        QStringList expected;
        // The names are listed alphabetically to match entryList with QDir::Name.
        for (const char* id : {"bass", "kick", "lead_vocals", "other"})
            expected.append(QString::fromLatin1(id) + QString::fromStdString(extension));
        EXPECT_EQ(
            QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected)
            << name;
        // bits is 16 or 24. It selects the extra 24-bit check and the tolerance below.
        const int bits = StemFormats::bitDepth(c.format);
        for (const QString& file : expected) {
            const std::string path = folder + "/" + file.toStdString();
            const auto stem = WavFiles::readFloat(path);
            EXPECT_EQ(stem.info.format, c.sndfileFormat) << path;
            EXPECT_EQ(stem.info.frames, kFrames) << path;
            // The model's floats to the file's resolution: a 24-bit file is not a 16-bit signal padded.
            if (bits == 24) {
                // This checks that the low 8 bits carry signal, so the model's float output was
                // written at full depth.
                EXPECT_TRUE(WavFiles::usesMoreThan16Bits(path)) << path;
            }
        }
        // bass is 0.2 of the mix, to within one step of the file's resolution.
        const auto bass = WavFiles::readFloat(folder + "/bass" + extension);
        ASSERT_EQ(bass.data.size(), mix.data.size()) << name;
        double worst = 0;
        for (std::size_t i = 0; i < mix.data.size(); ++i)
            worst
                = std::max(worst, std::abs(double(bass.data[i]) - double(mix.data[i] * FakeModel::kGain[1])));
        // The tolerance is one step of the file's resolution, 1/2^(bits-1): 1/32768 at 16 bits,
        // 1/8388608 at 24.
        EXPECT_LE(worst, 1.0 / double(1 << (bits - 1))) << name;
    }
}

TEST_F(SeparationJobTest, StopDuringTheModelLeavesNoFiles)
{
    writer = ProtocolWriter(protocol.handle());
    // The stop is requested after two of the five blocks, while stems are still being written.
    model->stopAfter = 2;
    SeparationJob job = makeJob();
    // A stop is expected to surface as StopFlag::Stopped, not as a false return.
    EXPECT_THROW(
        job.run(input, outputDir(), {"vocals", "drums", "kick", "lead_vocals", "other"}), StopFlag::Stopped);
    // Hidden files are included, so no partial file or marker may remain.
    EXPECT_TRUE(outputFiles().isEmpty()) << outputFiles().join(QLatin1Char(' ')).toStdString();
}

TEST_F(SeparationJobTest, BatchSeparatesEverySongWithOneModelLoad)
{
    writer = ProtocolWriter(protocol.handle());
    // Each line of the list reads "input TAB output".
    const std::string list = dir.filePath(QStringLiteral("list.txt")).toStdString();
    QFile file(QString::fromStdString(list));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The list holds five lines. The first is a good song into a. The second is a missing input
    // into b. The third is blank. The fourth is an input with no output. The fifth is a good song
    // into c, ending in CRLF.
    file.write(QByteArray::fromStdString(input + "\t" + outputDir() + "/a\n" + dir.path().toStdString()
        + "/missing.wav\t" + outputDir() + "/b\n\n" + input + "\n" + input + "\t" + outputDir() + "/c\r\n"));
    file.close();
    // With --model-file set, the program loads through the lambda below.
    SeparatorOptions options
        = SeparatorOptions::parse({"--batch", list, "--stems", "vocals", "--model-file", "fake.th"});
    int loads = 0;
    const int status = SeparatorProgram::run(options, writer, [&](const vela::neural::ModelFiles&) {
        ++loads;
        return model;
    });
    // Exit status 1 reports that some songs failed even though others were written.
    EXPECT_EQ(status, 1);
    // One load serves all four songs.
    EXPECT_EQ(loads, 1);
    std::vector<std::string> ends;
    int starts = 0;
    for (const BackendMessage& m : messages()) {
        starts += m.type == QLatin1String("start");
        if (m.type == QLatin1String("complete") || m.type == QLatin1String("error"))
            ends.push_back(m.type.toStdString());
    }
    // Four starts and four ends are expected: the blank line is not treated as a song, while the
    // line without an output still gets a start and an error.
    EXPECT_EQ(starts, 4);
    EXPECT_EQ(ends, (std::vector<std::string> {"complete", "error", "error", "complete"}));
    // The CRLF line still reaches folder c, so the trailing carriage return is not taken as part
    // of the path.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(outputDir() + "/a/vocals.wav")));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(outputDir() + "/c/vocals.wav")));
}

TEST_F(SeparationJobTest, UnreadableInputEndsInAnErrorLine)
{
    writer = ProtocolWriter(protocol.handle());
    // The file has a .wav name but holds plain text.
    const std::string bogus = dir.filePath(QStringLiteral("notes.wav")).toStdString();
    QFile file(QString::fromStdString(bogus));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio at all");
    file.close();
    SeparationJob job = makeJob();
    // An unreadable input ends the run with false, not with an exception.
    EXPECT_FALSE(job.run(bogus, outputDir(), {"vocals"}));
    const auto list = messages();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().type, QStringLiteral("error"));
    EXPECT_EQ(list.back().code, QStringLiteral("INPUT"));
    // The error text must name the file so a user can tell which input failed.
    EXPECT_TRUE(list.back().message->contains(QStringLiteral("notes.wav")));
    EXPECT_TRUE(outputFiles().isEmpty());
}

TEST_F(SeparationJobTest, OutputThatIsNotANumberFailsAndLeavesNoStems)
{
    // Both values go through the same path: they enter in the third block, after two good blocks
    // were already written out.
    for (const float bad :
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // Each value gets a fresh writer and an emptied protocol, so messages() sees only this
        // run's lines.
        writer = ProtocolWriter(protocol.handle());
        ASSERT_TRUE(protocol.resize(0) && protocol.seek(0));
        // The poison lands in vocals' second channel at frame 100 of the third block.
        model->poison = bad;
        SeparationJob job = makeJob();
        EXPECT_FALSE(job.run(input, outputDir(), {"vocals", "drums"})) << bad;
        const auto list = messages();
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back().type, QStringLiteral("error"));
        // The error wording is fixed; the program test checks the same phrase for NaN input and
        // NaN weights.
        EXPECT_TRUE(list.back().message->contains(QStringLiteral("not numbers (NaN or infinite)")))
            << list.back().message->toStdString();
        // Stems already partly written from the first two blocks must be gone as well.
        EXPECT_TRUE(outputFiles().isEmpty()) << outputFiles().join(' ').toStdString();
    }
}

// A case gives the sample rate, channel count and frame count of the file written for it.
struct ConversionCase
{
    int rate;
    int channels;
    std::int64_t frames;
};

class InputAudioTest : public ::testing::TestWithParam<ConversionCase>
{
};

// Other rates and mono become 44.1 kHz stereo of the length input × ratio, rounded down, with
// a tone kept at its level, and nothing is left in the work folder.
TEST_P(InputAudioTest, ConvertsToStereoAtTheModelRate)
{
    const ConversionCase& c = GetParam();
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("in.wav")).toStdString();
    // The file holds a 1 kHz sine at amplitude 0.5, the same on every channel, so the peak and
    // channel equality can be checked after conversion.
    WavFiles::write(path, c.rate, c.channels, c.frames,
        [&](std::int64_t i, int) { return float(0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / c.rate)); });
    // The work folder must exist before InputAudio is given it; the test later expects it to be
    // empty.
    QDir(dir.path()).mkdir(QStringLiteral("work"));
    std::vector<std::string> logged;
    InputAudio audio(path, dir.filePath(QStringLiteral("work")).toStdString(),
        [&](const std::string& text) { logged.push_back(text); });
    // The length scales by 44100/rate and integer division rounds down. For example, 48001 × 44100
    // / 48000 = 44100.9, giving 44100; 22051 at 22050 Hz gives 44102; 9601 at 96000 Hz gives 4410.
    EXPECT_EQ(audio.frames(), c.frames * 44100 / c.rate);
    std::vector<float> data(std::size_t(audio.frames() + 10) * 2);
    // The test asks for 10 frames more than exist; read returns only the available count.
    EXPECT_EQ(audio.read(data.data(), audio.frames() + 10), audio.frames());
    float peak = 0;
    for (std::int64_t i = 0; i < audio.frames(); ++i) {
        // The left and right channels must be equal: mono is duplicated, and the stereo cases were
        // written with equal channels.
        EXPECT_EQ(data[std::size_t(2 * i)], data[std::size_t(2 * i + 1)]);
        // 1000 frames are skipped at each end, where a resampler's start-up and tail can differ
        // from the steady level.
        if (i > 1000 && i < audio.frames() - 1000)
            peak = std::max(peak, std::abs(data[std::size_t(2 * i)]));
    }
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    // A log line is expected exactly when the rate changes. The 44100 Hz mono case logs nothing
    // although its channels are converted.
    EXPECT_EQ(logged.empty(), c.rate == 44100);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("work"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rates, InputAudioTest,
    ::testing::Values(ConversionCase {44100, 1, 20000}, ConversionCase {48000, 1, 48001},
        ConversionCase {22050, 2, 22051}, ConversionCase {96000, 2, 9601}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) {
        // This produces test names such as 48000Hz1ch from the rate and channel count.
        return std::to_string(info.param.rate) + "Hz" + std::to_string(info.param.channels) + "ch";
    });

TEST(SeparatorOptionsTest, ReadsTheScriptsArgumentsAndOurs)
{
    const SeparatorOptions options = SeparatorOptions::parse(
        {"in.wav", "--output", "out", "--backend=demucs", "--model", "htdemucs_ft", "--stems", "vocals,,kick",
            "--model-file", "a.th", "--model-file=b.th", "--models", "m", "--threads", "3", "--model-url",
            "http://x/", "--model-config", "a.yaml", "--model-type=bs_roformer"});
    EXPECT_EQ(options.input, "in.wav");
    EXPECT_EQ(options.output, "out");
    EXPECT_EQ(options.model, "htdemucs_ft");
    // stemList splits on commas and drops the empty entry between vocals and kick.
    EXPECT_EQ(options.stemList(), (std::vector<std::string> {"vocals", "kick"}));
    // Repeated --model-file options accumulate in order rather than the last one winning.
    EXPECT_EQ(options.modelFiles, (std::vector<std::string> {"a.th", "b.th"}));
    EXPECT_EQ(options.modelsDirectory, "m");
    EXPECT_EQ(options.threads, 3);
    EXPECT_EQ(options.modelUrl, "http://x/");
    EXPECT_EQ(options.modelConfig, "a.yaml");
    EXPECT_EQ(options.modelType, "bs_roformer");
    // "--" ends the options, so a file name starting with a dash is taken as the input.
    EXPECT_EQ(SeparatorOptions::parse({"--output", "o", "--", "-odd.wav"}).input, "-odd.wav");
    // wav16 is the format when --format is absent.
    EXPECT_EQ(options.format, StemFormat::wav16);
    EXPECT_EQ(
        SeparatorOptions::parse({"in.wav", "--output", "o", "--format", "flac"}).format, StemFormat::flac);
    EXPECT_EQ(
        SeparatorOptions::parse({"in.wav", "--output", "o", "--format=wav24"}).format, StemFormat::wav24);

    // Each of these must fail. They cover: no arguments, no output, output but no input, two
    // inputs, --output without a value, negative and non-numeric threads, an unknown option,
    // --batch together with an input, an unknown format, an upper-case format name, and
    // --model-config without --model-file.
    const std::vector<std::vector<std::string>> bad {{}, {"in.wav"}, {"--output", "o"},
        {"a", "b", "--output", "o"}, {"in.wav", "--output"}, {"in.wav", "--output", "o", "--threads", "-1"},
        {"in.wav", "--output", "o", "--threads", "2x"}, {"in.wav", "--output", "o", "--frobnicate", "1"},
        {"--batch", "l", "in.wav"}, {"in.wav", "--output", "o", "--format", "mp3"},
        {"in.wav", "--output", "o", "--format", "FLAC"},
        {"in.wav", "--output", "o", "--model-config", "a.yaml"}};
    for (const auto& arguments : bad)
        EXPECT_THROW(SeparatorOptions::parse(arguments), SeparatorOptions::UsageError) << arguments.size();
}

TEST(ProtocolWriterTest, EscapesLikeJsonAndKeepsBadBytesReadable)
{
    EXPECT_EQ(ProtocolWriter::quoted("a\"b\\c\nd\x01é—"), "\"a\\\"b\\\\c\\nd\\u0001é—\"");
    EXPECT_EQ(ProtocolWriter::quoted("x\xff"), "\"x\\udcff\"");
    // Numbers are written in their shortest decimal form, not padded to a fixed precision.
    EXPECT_EQ(ProtocolWriter::number(0.3), "0.3");
    EXPECT_EQ(ProtocolWriter::number(0.827), "0.827");
}

} // namespace

TEST_F(SeparationJobTest, FinalStemsAreAnnouncedAsTheyGrowAndReadableUpToTheAnnouncedFrames)
{
    // FLAC holds frames back until it ends, so its stems are read from a WAV copy meanwhile.
    for (const StemFormat format : {StemFormat::wav24, StemFormat::flac}) {
        SCOPED_TRACE(StemFormats::rawValue(format).toStdString());
        // Each format gets its own protocol file, so the listener sees only this run's stem_frames
        // lines.
        QTemporaryFile lines;
        ASSERT_TRUE(lines.open());
        writer = ProtocolWriter(lines.handle());
        // The folder is suffixed with the format so the two runs never share a folder or a marker.
        const std::string out = outputDir() + "-" + StemFormats::rawValue(format).toStdString();
        const QString folder = QString::fromStdString(out);
        std::map<std::string, std::vector<float>> heard; // what a listener read while it was written
        std::map<std::string, std::int64_t> lastFrames;
        int checks = 0;
        // After each model block, this re-reads every stem_frames line written so far, keeps the
        // newest per stem, and reads that many frames from the stem's partial file.
        model->afterBlock = [&] {
            // The run marker must be present in the output folder for as long as blocks are
            // arriving.
            EXPECT_TRUE(RunMarker::isRunningIn(folder));
            std::map<std::string, BackendMessage> latest;
            // Read through a handle of its own, so the writer's position is left alone.
            QFile reader(lines.fileName());
            // The reader opens its own read-only handle on the file the writer is appending to.
            EXPECT_TRUE(reader.open(QIODevice::ReadOnly));
            for (const BackendMessage& m : messages(&reader))
                if (m.type == QLatin1String("stem_frames"))
                    latest[m.stem->toStdString()] = m;
            for (const auto& [stem, m] : latest) {
                const auto frames = std::int64_t(*m.frames);
                // Announced frames must grow at every check. lastFrames starts at 0 for a stem
                // seen for the first time.
                EXPECT_GT(frames, lastFrames[stem]) << stem;
                lastFrames[stem] = frames;
                EXPECT_EQ(*m.total, double(kFrames));
                EXPECT_EQ(*m.path,
                    folder + "/" + QString::fromStdString(stem) + StemFormats::fileExtension(format));
                // The partial file is hidden, with a leading dot, in the output folder itself, not
                // next to it.
                EXPECT_TRUE(m.partial->startsWith(folder + "/.")) << m.partial->toStdString();
                // The source is given the announced and total frame counts. Reading all kFrames
                // frames must return exactly the announced count, because no more is guaranteed to
                // be complete.
                GrowingWavSource source(*m.partial, frames, kFrames);
                std::vector<float> samples(std::size_t(kFrames * 2));
                EXPECT_EQ(source.read(samples.data(), kFrames), frames) << stem;
                samples.resize(std::size_t(frames * 2));
                // Each check overwrites the stem's samples, so heard ends with the longest read,
                // which is the whole stem by the end.
                heard[stem] = samples;
            }
            ++checks;
        };
        SeparationJob job = makeJob(format);
        ASSERT_TRUE(job.run(input, out, {"vocals", "kick", "other"}));
        // Five blocks give five hook calls; at least four with stems present are required.
        EXPECT_GE(checks, 4);
        // The marker is removed once the run has finished.
        EXPECT_FALSE(RunMarker::isRunningIn(folder));

        // The stems asked for at the top, not the drums kept only for the kick; every frame by the
        // end, and the same samples the finished files hold.
        ASSERT_EQ(heard.size(), 2u);
        // heard holds vocals and other; kick is not among them, although it ends up in the folder.
        for (const auto& [stem, samples] : heard) {
            // The last announcement before the run's end must cover every frame.
            EXPECT_EQ(lastFrames[stem], kFrames) << stem;
            const auto final
                = WavFiles::readFloat(out + "/" + stem + StemFormats::fileExtension(format).toStdString());
            // Exact float equality: what a listener read while the stem grew must be the samples
            // of the finished file.
            EXPECT_EQ(samples, final.data) << stem;
        }
        // Nothing of the growing files, the copies or the marker is left.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList {QStringLiteral("kick") + StemFormats::fileExtension(format),
                QStringLiteral("other") + StemFormats::fileExtension(format),
                QStringLiteral("vocals") + StemFormats::fileExtension(format)}));
    }
}
