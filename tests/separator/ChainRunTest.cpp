// SPDX-License-Identifier: GPL-3.0-or-later
// Runs of several steps: models on the song and on stems of the run, averages, residuals.
#include "WavFiles.h"
#include "separation/BackendMessage.h"
#include "separator/InputAudio.h"
#include "separator/ProtocolWriter.h"
#include "separator/SeparationJob.h"
#include "separator/SourceModel.h"
#include "separator/StopFlag.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace {

// Each source is a fixed multiple of the input, delivered in blocks with a progress call each;
// the stop flag is raised after `stopAfter` blocks when set.
class ScaleModel : public SourceModel
{
public:
    // Sources and gains pair up by index, so `gains` needs at least as many entries as `sources`.
    ScaleModel(std::vector<std::string> sources, std::vector<float> gains)
        : m_sources(std::move(sources))
        , m_gains(std::move(gains))
    {
    }
    const std::vector<std::string>& sources() const override { return m_sources; }
    int sampleRate() const override { return 44100; }
    // Reads interleaved stereo in blocks and hands the sink planar channels ordered source by
    // source (plane s*2+c), each scaled by that source's gain. With kFrames 23011 that is four
    // blocks of 5003 and a last one of 2999.
    bool separate(InputAudio& input, const Sink& sink, const Progress& progress) override
    {
        // An odd block size, so the song's length is not a whole number of blocks and the short
        // last block is exercised.
        constexpr std::int64_t kBlock = 5003;
        const std::size_t count = m_sources.size();
        std::vector<float> block(2 * kBlock);
        // The planes are reused for every block, so the sink must consume `got` frames before the
        // next read overwrites them.
        std::vector<std::vector<float>> planes(count * 2, std::vector<float>(kBlock));
        std::vector<const float*> out;
        for (auto& plane : planes)
            out.push_back(plane.data());
        std::int64_t done = 0;
        int blocks = 0;
        while (done < input.frames()) {
            const std::int64_t got = input.read(block.data(), kBlock);
            for (std::size_t s = 0; s < count; ++s)
                for (std::size_t c = 0; c < 2; ++c)
                    for (std::int64_t i = 0; i < got; ++i)
                        planes[s * 2 + c][std::size_t(i)] = block[std::size_t(2 * i) + c] * m_gains[s];
            sink(out.data(), got);
            done += got;
            // With the default -1 this never matches, since `blocks` starts at 1. When set, the
            // flag rises after that block and before its progress call. The stop test expects
            // StopFlag::Stopped to come out of `run` from there.
            if (++blocks == stopAfter)
                StopFlag::request();
            // Returning false ends the separation as unfinished.
            if (!progress(done, input.frames()))
                return false;
        }
        return true;
    }
    int stopAfter = -1;

private:
    std::vector<std::string> m_sources;
    std::vector<float> m_gains;
};

// Every entry costs 1.0. `serves` maps a stem id to the entry's sources it is made from.
ModelCatalog::Entry entry(const char* name, QStringList sources, QList<ModelCatalog::Serve> serves = {})
{
    ModelCatalog::Entry e;
    e.name = QString::fromLatin1(name);
    e.sources = std::move(sources);
    e.serves = std::move(serves);
    e.cost = 1.0;
    return e;
}

// The Best recipe's model names, served by scaling models: what each stem must hold is known.
const QList<ModelCatalog::Entry>& entries()
{
    // Kept in a function-local static so the pointers `lookup` returns stay valid for the whole
    // process.
    static const QList<ModelCatalog::Entry> list {
        entry("mel_band_roformer_kim", {"vocals", "other"}),
        entry("mel_band_roformer_karaoke", {"karaoke", "other"}, {{"lead_vocals", {"karaoke"}}}),
        entry("mel_band_roformer_dereverb", {"noreverb", "reverb"}, {{"vocal_fx", {"noreverb"}, true}}),
        entry("mdx23c_drumsep", {"kick", "snare", "toms", "hh", "ride", "crash"},
            {{"kick", {"kick"}}, {"snare", {"snare"}}, {"toms", {"toms"}}}),
        entry("htdemucs_ft", {"drums", "bass", "other", "vocals"}),
        entry("htdemucs_6s", {"drums", "bass", "other", "vocals", "guitar", "piano"}),
        entry("viperx", {"vocals", "other"}),
    };
    return list;
}

// A linear scan by name that returns nullptr for a name not in the list; the job uses it as its
// catalog.
const ModelCatalog::Entry* lookup(const QString& name)
{
    for (const ModelCatalog::Entry& e : entries())
        if (e.name == name)
            return &e;
    return nullptr;
}

class ChainRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // StopFlag is global, so a flag left raised by an earlier test is cleared before this one
        // and again in TearDown.
        StopFlag::reset();
        ASSERT_TRUE(protocol.open());
        writer = ProtocolWriter(protocol.handle());
        input = dir.filePath(QStringLiteral("song.wav")).toStdString();
        // The song is 44.1 kHz stereo of kFrames frames, matching the rate ScaleModel reports.
        WavFiles::write(
            input, 44100, 2, kFrames, [](std::int64_t i, int c) { return WavFiles::music(i, c); });
        // The gains fix what every stem must hold. For example, kim's vocals are 0.4 of the song,
        // and viperx's are 0.2.
        models["mel_band_roformer_kim"] = std::make_shared<ScaleModel>(
            std::vector<std::string> {"vocals", "other"}, std::vector<float> {0.4f, 0.6f});
        models["viperx"] = std::make_shared<ScaleModel>(
            std::vector<std::string> {"vocals", "other"}, std::vector<float> {0.2f, 0.8f});
        models["mel_band_roformer_karaoke"] = std::make_shared<ScaleModel>(
            std::vector<std::string> {"karaoke", "other"}, std::vector<float> {0.7f, 0.3f});
        models["mel_band_roformer_dereverb"] = std::make_shared<ScaleModel>(
            std::vector<std::string> {"noreverb", "reverb"}, std::vector<float> {0.9f, 0.1f});
        models["mdx23c_drumsep"] = std::make_shared<ScaleModel>(
            std::vector<std::string> {"kick", "snare", "toms", "hh", "ride", "crash"},
            std::vector<float> {0.3f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f});
        models["htdemucs_ft"]
            = std::make_shared<ScaleModel>(std::vector<std::string> {"drums", "bass", "other", "vocals"},
                std::vector<float> {0.25f, 0.15f, 0.2f, 0.4f});
        models["htdemucs_6s"] = std::make_shared<ScaleModel>(
            std::vector<std::string> {"drums", "bass", "other", "vocals", "guitar", "piano"},
            std::vector<float> {0.2f, 0.1f, 0.1f, 0.3f, 0.15f, 0.15f});
    }
    void TearDown() override { StopFlag::reset(); }

    SeparationJob makeJob(RecipeChoice choice)
    {
        // The loader records each model name in `loads`, in order, so tests can check which models
        // ran and how often. `models.at` throws for a name with no model prepared. Stems are
        // written as 24-bit WAV.
        return SeparationJob(
            writer, std::move(choice),
            [this](const std::string& name, int, ProtocolWriter&) -> std::shared_ptr<SourceModel> {
                loads.push_back(name);
                return models.at(name);
            },
            StemFormat::wav24, lookup);
    }
    static RecipeChoice best()
    {
        RecipeChoice choice;
        choice.quality = SeparationQuality::best;
        return choice;
    }
    std::string out() const { return dir.filePath(QStringLiteral("out")).toStdString(); }
    QStringList files() const
    {
        // Hidden files are listed too, so a scratch file left in the output folder fails the
        // comparison.
        return QDir(QString::fromStdString(out())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    std::vector<float> stem(const char* id) const
    {
        // Returns interleaved stereo and checks each stem has the song's full length.
        const auto read = WavFiles::readFloat(out() + "/" + id + ".wav");
        EXPECT_EQ(read.info.frames, kFrames) << id;
        return read.data;
    }
    std::vector<BackendMessage> messages()
    {
        // Rewinds first, because the writer has left the file position at its end.
        protocol.seek(0);
        std::vector<BackendMessage> list;
        for (const QByteArray& line : protocol.readAll().split('\n')) {
            // Start lines are skipped; every other line must decode, or the test fails with that
            // line.
            if (line.isEmpty() || line.startsWith(R"({"type": "start", )"))
                continue;
            const auto message = BackendMessage::decode(line);
            EXPECT_TRUE(message.has_value()) << line.constData();
            if (message)
                list.push_back(*message);
        }
        return list;
    }
    // The largest difference between the sum of `parts` and `whole`, in steps of 24 bits.
    static double worstSteps(const std::vector<std::vector<float>>& parts, const std::vector<float>& whole)
    {
        double worst = 0.0;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            double sum = 0.0;
            for (const auto& part : parts)
                sum += double(part[i]);
            // 8388608 is 2^23, one step of a 24-bit sample at full scale. For example, a
            // difference of 1.2e-7 counts as about 1.0 step.
            worst = std::max(worst, std::abs(sum - double(whole[i])) * 8388608.0);
        }
        return worst;
    }

    static constexpr std::int64_t kFrames = 23011;
    QTemporaryDir dir;
    QTemporaryFile protocol;
    // Made on -1 and replaced in SetUp once the temporary protocol file has a handle.
    ProtocolWriter writer {-1};
    // Held by shared_ptr, so a test can change one model, such as its `stopAfter`, before making
    // the job.
    std::map<std::string, std::shared_ptr<ScaleModel>> models;
    std::vector<std::string> loads;
    std::string input;
};

TEST_F(ChainRunTest, BestMakesEveryStemFromItsModelAndTheStemsAddUpToTheSong)
{
    const std::vector<std::string> all {"vocals", "lead_vocals", "bg_vocals", "vocal_fx", "drums", "kick",
        "snare", "toms", "cymbals", "bass", "guitar", "piano", "other"};
    SeparationJob job = makeJob(best());
    ASSERT_TRUE(job.run(input, out(), all));

    // Every asked stem is there, nothing else (no scratch file is left), each model ran once.
    QStringList expected;
    for (const std::string& id : all)
        expected.append(QString::fromStdString(id) + QStringLiteral(".wav"));
    expected.sort();
    EXPECT_EQ(files(), expected);
    // Each model loads once, even when it serves several stems, in the order shown.
    EXPECT_EQ(loads,
        (std::vector<std::string> {"mel_band_roformer_kim", "mel_band_roformer_karaoke",
            "mel_band_roformer_dereverb", "htdemucs_ft", "mdx23c_drumsep", "htdemucs_6s"}));

    std::vector<std::string> announced;
    std::vector<std::string> stages;
    double last = -1.0;
    for (const BackendMessage& m : messages()) {
        if (m.type == QLatin1String("stem_done"))
            announced.push_back(m.stem->toStdString());
        if (m.type == QLatin1String("stage"))
            stages.push_back(m.name->toStdString());
        if (m.progress) {
            // Progress reported across all steps must never go backwards.
            EXPECT_GE(*m.progress, last);
            last = *m.progress;
        }
    }
    // Stems are announced as they are finished, so the derived ones (vocal_fx, bg_vocals, cymbals,
    // other) come after the stems they are taken from.
    EXPECT_EQ(announced,
        (std::vector<std::string> {"vocals", "lead_vocals", "drums", "bass", "kick", "snare", "toms",
            "guitar", "piano", "vocal_fx", "bg_vocals", "cymbals", "other"}));
    EXPECT_NE(std::find(stages.begin(), stages.end(), "Splitting the drums — mdx23c_drumsep"), stages.end());
    EXPECT_GE(last, 0.96);

    // Each stem holds what its model made; the derived ones are differences of the files.
    const auto song = WavFiles::readFloat(input).data;
    const auto vocals = stem("vocals");
    const auto drums = stem("drums");
    const auto lead = stem("lead_vocals");
    const auto fx = stem("vocal_fx");
    double worstVocals = 0.0;
    double worstFx = 0.0;
    for (std::size_t i = 0; i < song.size(); ++i) {
        // Vocals come from kim at 0.4. vocal_fx should be 0.1 of the vocals: the dereverb model's
        // reverb share, which is the vocals less its 0.9 noreverb part.
        worstVocals = std::max(worstVocals, std::abs(double(vocals[i]) - 0.4 * double(song[i])) * 8388608.0);
        worstFx = std::max(worstFx, std::abs(double(fx[i]) - 0.1 * double(vocals[i])) * 8388608.0);
    }
    EXPECT_LE(worstVocals, 1.0);
    EXPECT_LE(worstFx, 1.5);
    // The residual: the top-level stems at unity give back the song, within one 24-bit step;
    // the children of the vocals and of the drums give back their parent.
    EXPECT_LE(
        worstSteps({vocals, drums, stem("bass"), stem("guitar"), stem("piano"), stem("other")}, song), 1.0);
    EXPECT_LE(worstSteps({lead, stem("bg_vocals")}, vocals), 1.0);
    EXPECT_LE(worstSteps({stem("kick"), stem("snare"), stem("toms"), stem("cymbals")}, drums), 1.0);
}

TEST_F(ChainRunTest, AnEnsembleIsTheWeightedMeanOfItsMembers)
{
    RecipeChoice choice = best();
    // Vocals become a mean of kim and viperx weighted 1 to 3: (0.4 + 3 × 0.2) / 4 = 0.25 of the
    // song.
    choice.perStem.insert(QStringLiteral("vocals"), {{"mel_band_roformer_kim", "viperx"}, {1.0, 3.0}});
    SeparationJob job = makeJob(choice);
    ASSERT_TRUE(job.run(input, out(), {"vocals", "other"}));
    EXPECT_EQ(files(), (QStringList {"other.wav", "vocals.wav"}));
    const auto song = WavFiles::readFloat(input).data;
    const auto vocals = stem("vocals");
    double worst = 0.0;
    for (std::size_t i = 0; i < song.size(); ++i) {
        // The members' scratch files are 24-bit: each term is within half a step.
        const double kim = std::round(0.4 * double(song[i]) * 8388608.0) / 8388608.0;
        const double viperx = std::round(0.2 * double(song[i]) * 8388608.0) / 8388608.0;
        worst = std::max(worst, std::abs(double(vocals[i]) - (kim + 3.0 * viperx) / 4.0) * 8388608.0);
    }
    // Each member is rounded to 24 bits before averaging, which is why 1.5 steps are allowed here.
    EXPECT_LE(worst, 1.5);
    EXPECT_LE(worstSteps({vocals, stem("other")}, song), 1.0);
}

TEST_F(ChainRunTest, StopInTheSecondStepLeavesOnlyWholeAnnouncedFiles)
{
    // Karaoke runs in the second step and raises the stop after its second of five blocks, once
    // the vocals are already finished.
    models["mel_band_roformer_karaoke"]->stopAfter = 2;
    SeparationJob job = makeJob(best());
    EXPECT_THROW(job.run(input, out(), {"vocals", "lead_vocals", "bg_vocals", "other"}), StopFlag::Stopped);
    // The vocals were done and announced before the stop; nothing else, hidden or not, is left.
    EXPECT_EQ(files(), QStringList {"vocals.wav"});
    // The one file left is whole: every frame of both channels.
    EXPECT_EQ(stem("vocals").size(), std::size_t(kFrames) * 2);
    std::vector<std::string> announced;
    for (const BackendMessage& m : messages())
        if (m.type == QLatin1String("stem_done"))
            announced.push_back(m.stem->toStdString());
    EXPECT_EQ(announced, std::vector<std::string> {"vocals"});
}

TEST_F(ChainRunTest, AModelWithoutTheSourceItsEntryPromisesFailsTheRun)
{
    // Kim now yields only "instrumental", while its catalog entry promises vocals and other.
    models["mel_band_roformer_kim"]
        = std::make_shared<ScaleModel>(std::vector<std::string> {"instrumental"}, std::vector<float> {1.0f});
    SeparationJob job = makeJob(best());
    EXPECT_FALSE(job.run(input, out(), {"vocals", "other"}));
    const auto list = messages();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().type, QStringLiteral("error"));
    // The run fails with a MODEL_FILE error as the last message and leaves no files at all.
    EXPECT_EQ(list.back().code, QStringLiteral("MODEL_FILE"));
    EXPECT_TRUE(files().isEmpty()) << files().join(QLatin1Char(' ')).toStdString();
}

} // namespace
