// SPDX-License-Identifier: GPL-3.0-or-later
// Best quality end to end: the real vela-divud-separate runs the Best recipe as a chain of
// steps, with the small fixture models standing in for the recipe's models (named in a catalogue
// file of models of one's own), on its own and through the application's flow.
#include "CannedDialogs.h"
#include "EngineHarness.h"
#include "WavFiles.h"
#include "app/AppState.h"
#include "audio/AudioEngine.h"
#include "separation/BackendMessage.h"
#include "separation/ModelCatalog.h"
#include "separation/ModelStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

const QString kFixtures = QStringLiteral(VELA_TEST_DATA "/neural");
const QStringList kAll {"vocals", "lead_vocals", "bg_vocals", "vocal_fx", "drums", "kick", "snare", "toms",
    "cymbals", "bass", "guitar", "piano", "other"};

// The fixture models under every file name the Best recipe needs: the small MDX23C under the
// DrumSep's own file names (the built-in entry runs it), and a catalogue that gives the recipe's
// RoFormer names to fixture models serving their stems.
QString prepareModels(const QString& folder)
{
    QDir().mkpath(folder);
    const auto place = [&](const QString& fixture, const QString& name) {
        EXPECT_TRUE(QFile::copy(kFixtures + QLatin1Char('/') + fixture, QDir(folder).filePath(name)))
            << name.toStdString();
    };
    for (const QString& file : ModelCatalog::find(QStringLiteral("htdemucs_ft"))->files)
        place(QStringLiteral("small4.th"), file);
    place(QStringLiteral("small4.th"), ModelCatalog::find(QStringLiteral("htdemucs"))->files.first());
    place(QStringLiteral("small6.th"), ModelCatalog::find(QStringLiteral("htdemucs_6s"))->files.first());
    place(QStringLiteral("small4.th"), QStringLiteral("small4.th"));
    place(QStringLiteral("small6.th"), QStringLiteral("small6.th"));
    const QStringList drumSep = ModelCatalog::find(QStringLiteral("mdx23c_drumsep"))->localFiles();
    EXPECT_EQ(drumSep.size(), 2);
    place(QStringLiteral("mdx23c_small.ckpt"), drumSep.first());
    place(QStringLiteral("mdx23c_small.yaml"), drumSep.last());
    const QByteArray catalogue = R"([
  {"name": "mel_band_roformer_kim", "family": "htdemucs", "files": ["small4.th"], "title": "Vocals stand-in",
   "sources": ["drums", "bass", "other", "vocals"], "serves": {"vocals": ["vocals"]}, "cost": 3},
  {"name": "mel_band_roformer_karaoke", "family": "htdemucs", "files": ["small4.th"],
   "sources": ["drums", "bass", "other", "vocals"], "serves": {"lead_vocals": ["vocals"]}, "cost": 2},
  {"name": "mel_band_roformer_dereverb", "family": "htdemucs", "files": ["small4.th"],
   "sources": ["drums", "bass", "other", "vocals"], "serves": {"vocal_fx": ["-", "vocals", "other"]}, "cost": 2}
])";
    // Speeds as if measured here: the stand-ins and DrumSep fast, so that Best's time has room
    // for all of them; the models not placed here too slow to be chosen.
    const ModelStore store(folder, folder);
    for (const char* name : {"mel_band_roformer_kim", "mel_band_roformer_karaoke",
             "mel_band_roformer_dereverb", "mdx23c_drumsep"})
        store.recordSpeed(QString::fromLatin1(name), 0.1);
    for (const char* name : {"bs_roformer_viperx_1297", "mdx23c_vocals", "scnet_xl_ihf", "hdemucs_drumsep"})
        store.recordSpeed(QString::fromLatin1(name), 1000.0);
    const QString path = QDir(folder).filePath(QStringLiteral("catalogue.json"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(catalogue);
    return path;
}

std::string writeSong(const QString& path, std::int64_t frames)
{
    WavFiles::write(
        path.toStdString(), 44100, 2, frames, [](std::int64_t i, int c) { return WavFiles::music(i, c); });
    return path.toStdString();
}

TEST(BestChainFlowTest, TheProgramRunsTheBestRecipeAsAChain)
{
    QTemporaryDir dir;
    const QString models = dir.filePath(QStringLiteral("models"));
    const QString catalogue = prepareModels(models);
    const std::string input = writeSong(dir.filePath(QStringLiteral("song.wav")), 30011);
    const QString output = dir.filePath(QStringLiteral("out"));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELA_MODEL_CATALOG"), catalogue);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VELA_SEPARATE_PATH),
        {QString::fromStdString(input), QStringLiteral("--output"), output, QStringLiteral("--models"),
            models, QStringLiteral("--model-url"), QStringLiteral("http://127.0.0.1:1/"),
            QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("--quality"),
            QStringLiteral("best"), QStringLiteral("--format"), QStringLiteral("wav24"),
            QStringLiteral("--model"), QStringLiteral("vocals=mel_band_roformer_kim+htdemucs"),
            QStringLiteral("--stems"), kAll.join(QLatin1Char(','))});
    ASSERT_TRUE(program.waitForFinished(300000));
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    ASSERT_EQ(program.exitCode(), 0) << errors.toStdString();

    QStringList announced;
    QStringList stages;
    double last = -1.0;
    for (const QByteArray& line : program.readAllStandardOutput().split('\n')) {
        const auto message = BackendMessage::decode(line);
        if (!message)
            continue;
        if (message->type == QLatin1String("stem_done"))
            announced.append(*message->stem);
        if (message->type == QLatin1String("stage"))
            stages.append(*message->name);
        if (message->progress) {
            EXPECT_GE(*message->progress, last) << line.constData();
            last = *message->progress;
        }
        EXPECT_NE(message->type, QLatin1String("error")) << line.constData();
    }
    QStringList sorted = announced;
    sorted.sort();
    QStringList expected = kAll;
    expected.sort();
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(announced.last(), QStringLiteral("other"));
    EXPECT_TRUE(stages.contains(QStringLiteral("Separating vocals — Vocals stand-in")))
        << stages.join('\n').toStdString();
    EXPECT_TRUE(stages.contains(QStringLiteral("Splitting the drums — DrumSep")));
    EXPECT_TRUE(stages.contains(QStringLiteral("Averaging vocals")));

    // Only the stems: no scratch file of the chain is left beside them.
    QStringList files;
    for (const QString& id : expected)
        files.append(id + QStringLiteral(".wav"));
    EXPECT_EQ(QDir(output).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);

    // The top-level stems at unity give back the song, within one 24-bit step.
    const auto song = WavFiles::readFloat(input).data;
    std::vector<std::vector<float>> tops;
    for (const char* id : {"vocals", "drums", "bass", "guitar", "piano", "other"})
        tops.push_back(WavFiles::readFloat(output.toStdString() + "/" + id + ".wav").data);
    // The random-weight stand-ins make loud stems; where what is left for "other" passes full
    // scale it is clipped like any stem, so the identity is checked where it was not.
    double worst = 0.0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < song.size(); ++i) {
        if (std::abs(tops.back()[i]) >= 0.999f)
            continue;
        ++kept;
        double sum = 0.0;
        for (const auto& top : tops)
            sum += double(top[i]);
        worst = std::max(worst, std::abs(sum - double(song[i])) * 8388608.0);
    }
    EXPECT_GT(kept, song.size() / 2);
    EXPECT_LE(worst, 1.0);
    // So do the parts of the vocals and of the drums give back their parent.
    const auto read = [&](const QString& id) {
        return WavFiles::readFloat(output.toStdString() + "/" + id.toStdString() + ".wav").data;
    };
    for (const auto& [parent, parts] :
        {std::pair {QStringLiteral("vocals"), QStringList {"lead_vocals", "bg_vocals"}},
            std::pair {QStringLiteral("drums"), QStringList {"kick", "snare", "toms", "cymbals"}}}) {
        const auto whole = read(parent);
        std::vector<std::vector<float>> pieces;
        for (const QString& part : parts)
            pieces.push_back(read(part));
        double off = 0.0;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            if (std::abs(pieces.back()[i]) >= 0.999f)
                continue;
            double sum = 0.0;
            for (const auto& piece : pieces)
                sum += double(piece[i]);
            off = std::max(off, std::abs(sum - double(whole[i])) * 8388608.0);
        }
        EXPECT_LE(off, 1.0) << parent.toStdString();
    }
    // The speed of each model is measured once, on its first run here.
    QFile speeds(QDir(models).filePath(QStringLiteral("speeds.json")));
    ASSERT_TRUE(speeds.open(QIODevice::ReadOnly));
    const QJsonObject measured = QJsonDocument::fromJson(speeds.readAll()).object();
    for (const char* name :
        {"mel_band_roformer_kim", "htdemucs", "mdx23c_drumsep", "htdemucs_ft", "htdemucs_6s"})
        EXPECT_GT(measured.value(QLatin1String(name)).toDouble(), 0.0) << name;
}

TEST(BestChainFlowTest, TheWindowFlowLoadsEveryStemOfABestRun)
{
    EngineHarness harness;
    harness.environment.separatorProgram = QStringLiteral(VELA_SEPARATE_PATH);
    harness.environment.modelsDirectory = harness.path(QStringLiteral("models"));
    const QString catalogue = prepareModels(harness.environment.modelsDirectory);
    qputenv("VELA_MODEL_CATALOG", catalogue.toUtf8());
    const QString input = harness.path(QStringLiteral("Song.wav"));
    writeSong(input, 20000);

    QSettings settings(harness.path(QStringLiteral("settings.ini")), QSettings::IniFormat);
    CannedDialogs dialogs;
    auto* engine = new SeparationEngine(harness.environment);
    AppState state(&settings, &dialogs, new AudioEngine(AudioOutputKind::null), engine);
    state.setEngineKind(SeparationEngineKind::builtIn);
    state.setQuality(SeparationQuality::best);
    state.loadInputFile(QUrl::fromLocalFile(input));
    state.setSelectedCategoryIDs(QSet<QString>(kAll.begin(), kAll.end()));
    state.setOutputFolder(QUrl::fromLocalFile(harness.path(QStringLiteral("out"))));
    std::vector<double> progress;
    QObject::connect(engine, &SeparationEngine::progressValueChanged,
        [&] { progress.push_back(engine->progressValue()); });
    ASSERT_TRUE(state.canSeparate());
    QCoro::waitFor(state.startSeparation());
    qunsetenv("VELA_MODEL_CATALOG");
    ASSERT_EQ(engine->stage().kind(), SeparationStage::Kind::complete)
        << engine->stage().text().toStdString();
    ASSERT_EQ(state.loadedTracks().size(), kAll.size());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.size(), 5u);
    EXPECT_EQ(state.loadedTracks().front()->category().id, QStringLiteral("vocals"));
    EXPECT_EQ(settings.value(QStringLiteral("vela.separationQuality")).toString(), QStringLiteral("best"));

    // The parts that sum to their parent play in its place; vocal FX, contained in the vocals,
    // waits muted. So the mix as loaded is the mix of the top-level stems, nothing twice.
    QStringList muted;
    for (const StemTrackPtr& track : state.loadedTracks()) {
        if (track->isMuted())
            muted.append(track->category().id);
    }
    EXPECT_EQ(muted, (QStringList {"vocals", "vocal_fx", "drums"}));
    const QString mix = harness.path(QStringLiteral("mix.wav"));
    ASSERT_TRUE(QCoro::waitFor(state.exportMix(QUrl::fromLocalFile(mix))));
    const auto mixed = WavFiles::readFloat(mix.toStdString()).data;
    std::vector<double> tops(mixed.size());
    for (const StemTrackPtr& track : state.loadedTracks()) {
        if (track->category().isSubStem())
            continue;
        const auto stem = WavFiles::readFloat(track->fileURL().toLocalFile().toStdString()).data;
        ASSERT_EQ(stem.size(), mixed.size()) << track->category().id.toStdString();
        for (std::size_t i = 0; i < stem.size(); ++i)
            tops[i] += double(stem[i]);
    }
    double worst = 0.0;
    std::size_t compared = 0;
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        if (std::abs(tops[i]) >= 0.99)
            continue; // the export limits what passes full scale
        ++compared;
        worst = std::max(worst, std::abs(double(mixed[i]) - tops[i]));
    }
    EXPECT_GT(compared, mixed.size() / 2);
    EXPECT_LT(worst * 8388608.0, 8.0);
}

} // namespace
