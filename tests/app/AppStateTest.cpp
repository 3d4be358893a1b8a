// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppState.h"
#include "CannedDialogs.h"
#include "app/PlatformServices.h"
#include "audio/AudioEngine.h"
#include "separation/SeparationEngine.h"
#include "separation/TrackFactory.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qcorotask.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The interpreter that every separating test uses is a script under the test data. Each test picks
// the script's behaviour through FAKE_SEPARATION_MODE, which these tests set to "ok", "error",
// "sleep" or "notaudio".
const QString kFakePython = QStringLiteral(VELA_TEST_DATA "/app/fake-python");

// Each test gets a fresh temporary folder holding the preferences file, a silent input named "My
// Song.wav" and an empty "out" folder, so no test sees another's settings, stems or exports.
class AppStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp stops the test here when the temporary folder could not be made, since every path
        // below lives in it.
        ASSERT_TRUE(m_dir.isValid());
        // An INI store inside the temporary folder starts with no keys in every test, which
        // FirstStartWithAnEmptyStore relies on.
        m_settings = std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat);
        m_input = m_dir.filePath("My Song.wav");
        writeSilence(m_input);
        m_output = m_dir.filePath("out");
        QDir().mkpath(m_output);
        // qputenv changes the whole process environment, so the mode goes back to "ok" before each
        // test; a test that left "error" or "sleep" set would otherwise change the next one.
        qputenv("FAKE_SEPARATION_MODE", "ok");
    }

    // Writes stereo 16-bit silence at 44100 Hz, one block of 44100 frames per second: seconds = 90
    // gives 90 writes and 3,969,000 frames.
    static void writeSilence(const QString& path, int seconds = 1)
    {
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        // One interleaved second of audio: 44100 frames times 2 channels is 88200 zero floats,
        // which libsndfile converts to 16-bit samples on write.
        std::vector<float> samples(44100 * 2, 0.0f);
        for (int i = 0; i < seconds; ++i)
            sf_writef_float(file, samples.data(), 44100);
        sf_close(file);
    }

    std::unique_ptr<AppState> makeState()
    {
        // The null output kind keeps these tests off any sound device.
        auto* audio = new AudioEngine(AudioOutputKind::null);
        auto state = std::make_unique<AppState>(m_settings.get(), &m_services, audio);
        // A given engine is not owned by the state; this one goes with it.
        audio->setParent(state.get());
        return state;
    }

    // A state ready to separate with the fake interpreter.
    std::unique_ptr<AppState> readyState()
    {
        auto state = makeState();
        // The built-in engine is the default; these runs use the fake interpreter.
        state->setEngineKind(SeparationEngineKind::python);
        state->setCustomPythonPath(kFakePython);
        // Besides a non-empty selection, canSeparate needs an input file and an output folder.
        // With these two and the default selection of vocals and other, it is true while the stage
        // is idle.
        state->loadInputFile(QUrl::fromLocalFile(m_input));
        state->setOutputFolder(QUrl::fromLocalFile(m_output));
        return state;
    }

    // Members are destroyed in reverse order, so the QSettings goes before this member removes the
    // temporary folder.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    // Records each dialog's title, filters, proposed name and start folder, and each revealed URL.
    // It answers with fileAnswer, folderAnswer or saveAnswer, which the tests set before the call.
    CannedDialogs m_services;
    QString m_input;
    QString m_output;
};

} // namespace

// The defaults of a state built on an empty store: the system language, no interpreter path, no
// input file or output folder, vocals and other selected, and the log hidden.
TEST_F(AppStateTest, FirstStartWithAnEmptyStore)
{
    auto state = makeState();
    EXPECT_EQ(state->language(), Languages::systemDefault());
    EXPECT_TRUE(state->customPythonPath().isEmpty());
    EXPECT_FALSE(state->outputFolder());
    EXPECT_FALSE(state->inputFile());
    EXPECT_EQ(state->selectedCategoryIDs(), (QSet<QString> {"vocals", "other"}));
    // False because there is neither an input file nor an output folder, even though the default
    // selection is not empty.
    EXPECT_FALSE(state->canSeparate());
    EXPECT_FALSE(state->showLog());
    EXPECT_FALSE(state->separator()->pythonOverridePath());
    // Defaults are returned without being stored; only the setters write.
    EXPECT_TRUE(m_settings->allKeys().isEmpty()) << "start-up writes nothing";
}

// Only exact lower-case codes of supported languages are read back. "it" maps to no language here,
// "DE" differs only by case and the empty string is no code, so all three fall back to the system
// default.
TEST_F(AppStateTest, StoredLanguage)
{
    const std::pair<const char*, Language> cases[] = {
        {"de", Language::german},
        {"es", Language::spanish},
        {"it", Languages::systemDefault()},
        {"DE", Languages::systemDefault()},
        {"", Languages::systemDefault()},
    };
    for (const auto& [stored, expected] : cases) {
        m_settings->setValue("vela.language", stored);
        // A new state for each case, since the stored language is read when the state is built.
        EXPECT_EQ(makeState()->language(), expected) << stored;
    }
}

TEST_F(AppStateTest, SettingsArePersistedOnEveryAssignment)
{
    auto state = makeState();
    // Each setter writes its key at once, with no sync from the test, so the store can be read
    // back on the next lines.
    state->setLanguage(Language::french);
    state->setOutputFolder(QUrl::fromLocalFile("/music/stems"));
    state->setCustomPythonPath("/opt/py/bin/python3");
    state->setDevice("cuda");
    EXPECT_EQ(m_settings->value("vela.language").toString(), "fr");
    EXPECT_EQ(m_settings->value("vela.device").toString(), "cuda");
    EXPECT_EQ(m_settings->value("vela.outputFolder").toString(), "/music/stems");
    EXPECT_EQ(m_settings->value("vela.pythonPath").toString(), "/opt/py/bin/python3");

    // Assigning the value a field already holds still writes it.
    m_settings->remove("vela.language");
    // Removing the key first shows that the setter writes even when the value is unchanged; a
    // setter that compared with the old value would leave the key missing.
    state->setLanguage(Language::french);
    EXPECT_EQ(m_settings->value("vela.language").toString(), "fr");

    // A second state on the same store stands for a restart. The device and the interpreter path
    // reach its separator as well as its own fields.
    auto restarted = makeState();
    EXPECT_EQ(restarted->language(), Language::french);
    EXPECT_EQ(restarted->outputFolder(), QUrl::fromLocalFile("/music/stems"));
    EXPECT_EQ(restarted->separator()->pythonOverridePath(), QString("/opt/py/bin/python3"));
    EXPECT_EQ(restarted->separator()->device(), "cuda");
    // The separator does not keep "tpu": it reports "auto" instead.
    restarted->setDevice("tpu");
    EXPECT_EQ(restarted->separator()->device(), "auto");

    // Clearing the folder removes the key rather than storing an empty value, and a later start
    // again has no folder.
    restarted->setOutputFolder(std::nullopt);
    EXPECT_FALSE(m_settings->contains("vela.outputFolder"));
    EXPECT_FALSE(makeState()->outputFolder());

    // An empty path clears both the separator's override and its cached interpreter path.
    restarted->setCustomPythonPath("");
    EXPECT_FALSE(restarted->separator()->pythonOverridePath());
    EXPECT_FALSE(restarted->separator()->cachedPythonPath());
}

TEST_F(AppStateTest, TogglingAndSelectingKinds)
{
    auto state = makeState();
    // Toggling "other" and then "noise" leaves {vocals, other} as it was, since neither id changes
    // the selection; "kick" is then added and "vocals" removed as usual.
    state->toggleCategory(*StemCategory::category("other"));
    state->toggleCategory(*StemCategory::category("noise"));
    EXPECT_EQ(state->selectedCategoryIDs(), (QSet<QString> {"vocals", "other"}));
    state->toggleCategory(*StemCategory::category("kick"));
    EXPECT_EQ(state->selectedCategoryIDs(), (QSet<QString> {"vocals", "other", "kick"}));
    state->toggleCategory(*StemCategory::category("vocals"));
    EXPECT_EQ(state->selectedCategoryIDs(), (QSet<QString> {"other", "kick"}));

    // selectAll gives 13 ids without "noise". selectedCategories lists them in a fixed order that
    // starts with vocals, not in the set's order.
    state->selectAll();
    EXPECT_EQ(state->selectedCategoryIDs().size(), 13);
    EXPECT_FALSE(state->selectedCategoryIDs().contains("noise"));
    EXPECT_EQ(state->selectedCategories().size(), 13);
    EXPECT_EQ(state->selectedCategories().first().id, "vocals");
}

TEST_F(AppStateTest, ProcessingStagesBlockSeparating)
{
    auto state = makeState();
    state->loadInputFile(QUrl::fromLocalFile(m_input));
    state->setOutputFolder(QUrl::fromLocalFile(m_output));
    // With an input, an output folder and a selection all present, the stage alone decides: the
    // five in-progress stages block a new run, while idle and the three end stages allow one.
    const std::pair<SeparationStage, bool> cases[] = {
        {SeparationStage::idle(), false},
        {SeparationStage::checkingBackend(), true},
        {SeparationStage::loadingModel("htdemucs"), true},
        {SeparationStage::processingAudio(0.4), true},
        {SeparationStage::savingFiles(), true},
        {SeparationStage::buildingOther(), true},
        {SeparationStage::complete({}), false},
        {SeparationStage::failed("x"), false},
        {SeparationStage::cancelled(), false},
    };
    for (const auto& [stage, processing] : cases) {
        state->separator()->setStage(stage);
        // The stage kind is printed as a number so that a failure names its case.
        EXPECT_EQ(state->isProcessing(), processing) << int(stage.kind());
        EXPECT_EQ(state->canSeparate(), !processing) << int(stage.kind());
    }
    state->separator()->setStage(SeparationStage::idle());
    // Back to idle but with nothing selected, separating is still refused.
    state->setSelectedCategoryIDs({});
    EXPECT_FALSE(state->canSeparate());
}

TEST_F(AppStateTest, DialogsUseTheLanguageAndCancelChangesNothing)
{
    auto state = makeState();
    state->setLanguage(Language::german);
    // No fileAnswer is set yet, so the dialog returns no file, as a cancelled one would, and the
    // input stays unset.
    state->openFile();
    // The open dialog is titled with the language's open command.
    EXPECT_EQ(m_services.titles.last(), QString::fromUtf8("Öffnen…"));
    // Grouped: every audio type under one name, then stem files, then each format.
    ASSERT_EQ(m_services.filters.size(), 8);
    EXPECT_TRUE(m_services.filters[0].startsWith("Audiodateien ("));
    EXPECT_TRUE(m_services.filters[0].contains("*.wav"));
    EXPECT_EQ(m_services.filters[1], "Stem-Dateien (*.stem.m4a *.stem.mp4)");
    EXPECT_TRUE(m_services.filters[2].contains("*.mp3"));
    EXPECT_TRUE(m_services.filters[4].contains("*.flac"));
    EXPECT_FALSE(state->inputFile());

    m_services.fileAnswer = QUrl::fromLocalFile(m_input);
    state->openFile();
    // The chosen file is probed off the main thread, then adopted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->inputFile().has_value(); }, 5000));
    // The name is the file name without its extension: "My Song.wav" gives "My Song".
    EXPECT_EQ(state->inputFile()->name, "My Song");

    // Switching the language between dialogs shows that each title is looked up when its dialog
    // opens.
    state->setLanguage(Language::spanish);
    state->chooseOutputFolder();
    EXPECT_EQ(m_services.titles.last(), QString::fromUtf8("Elegir carpeta…"));
    // No folderAnswer is set yet, so the output folder stays unset.
    EXPECT_FALSE(state->outputFolder());
    m_services.folderAnswer = QUrl::fromLocalFile(m_output);
    state->chooseOutputFolder();
    EXPECT_EQ(state->outputFolder(), QUrl::fromLocalFile(m_output));
    state->chooseOutputFolder();
    // The third dialog opens at the folder chosen through the second.
    EXPECT_EQ(m_services.folderStart, QUrl::fromLocalFile(m_output));

    state->revealOutputFolder();
    // Reveal passes just the output folder to the services, once.
    EXPECT_EQ(m_services.revealed, QList<QUrl> {QUrl::fromLocalFile(m_output)});
}

TEST_F(AppStateTest, SaveMixWithoutTracksShowsNoDialog)
{
    // saveMix returns before asking for a destination when no track is loaded. The recorded titles
    // are cleared first so that any dialog would show up.
    auto state = readyState();
    m_services.titles.clear();
    QCoro::waitFor(state->saveMix());
    EXPECT_TRUE(m_services.titles.isEmpty());
}

TEST_F(AppStateTest, SeparationLoadsTracksAndExportsTheMix)
{
    auto state = readyState();
    // Asking for two kinds gives three tracks: vocals first, drums second and other appended last.
    state->setSelectedCategoryIDs({"drums", "vocals"});
    ASSERT_TRUE(state->canSeparate());
    QCoro::waitFor(state->startSeparation());
    ASSERT_EQ(state->separator()->stage().kind(), SeparationStage::Kind::complete);
    ASSERT_EQ(state->loadedTracks().size(), 3);
    EXPECT_EQ(state->loadedTracks()[0]->category().id, "vocals");
    EXPECT_EQ(state->loadedTracks()[2]->category().id, "other");
    EXPECT_TRUE(state->audioEngine()->isLoaded());
    // Stems go into a folder per song under the output folder, named after the input.
    EXPECT_TRUE(QFileInfo(m_output + QString::fromUtf8("/VELA Divud — My Song/vocals.wav")).isFile());
    // The restored interpreter path is used without any scan.
    EXPECT_TRUE(
        state->separator()->logMessages().join('\n').contains("Using configured Python: " + kFakePython));

    // A muted track stays silent when its fader moves.
    const StemTrackPtr drums = state->loadedTracks()[1];
    drums->setMuted(true);
    drums->setVolume(0.7);
    // applyTrackVolume hands the engine both the mute flag and the fader. Muted gives 0 whatever
    // the fader says; unmuted gives the 0.7 set on the track.
    state->applyTrackVolume(drums);
    EXPECT_EQ(state->audioEngine()->effectiveVolume(drums->id()), 0.0f);
    drums->setMuted(false);
    state->applyTrackVolume(drums);
    // effectiveVolume returns an optional; it is dereferenced here so that the float comparison
    // allows for rounding.
    EXPECT_FLOAT_EQ(*state->audioEngine()->effectiveVolume(drums->id()), 0.7f);

    m_services.saveAnswer = QUrl::fromLocalFile(m_dir.filePath("mix.wav"));
    QCoro::waitFor(state->saveMix());
    // The proposed name is the input's name plus a fixed mix suffix, and the save dialog offers
    // WAV only.
    EXPECT_EQ(m_services.proposedName, "My Song_VELA_mix.wav");
    EXPECT_EQ(m_services.titles.last(), "Export Mix");
    EXPECT_EQ(m_services.filters, QStringList {"WAV (*.wav)"});
    // A file longer than the 44-byte WAV header holds samples.
    EXPECT_TRUE(QFileInfo(m_dir.filePath("mix.wav")).size() > 44);

    // Export into a folder that does not exist reports the failure once prefixed.
    m_services.saveAnswer = QUrl::fromLocalFile(m_dir.filePath("missing/folder/mix.wav"));
    QCoro::waitFor(state->saveMix());
    ASSERT_EQ(state->separator()->stage().kind(), SeparationStage::Kind::failed);
    EXPECT_TRUE(state->separator()->stage().text().startsWith("Export failed: "));
    EXPECT_FALSE(state->separator()->stage().text().startsWith("Export failed: Export failed: "));
    // A failed export leaves the three loaded tracks in place.
    EXPECT_EQ(state->loadedTracks().size(), 3);

    // A new input file empties the mixer and resets the stage.
    state->loadInputFile(QUrl::fromLocalFile(m_input));
    EXPECT_TRUE(state->loadedTracks().isEmpty());
    EXPECT_FALSE(state->audioEngine()->isLoaded());
    EXPECT_EQ(state->separator()->stage().kind(), SeparationStage::Kind::idle);
}

TEST_F(AppStateTest, FailedAndCancelledRunsKeepThePreviousStems)
{
    auto state = readyState();
    // The default selection gives two tracks, vocals and other.
    QCoro::waitFor(state->startSeparation());
    const StemTrackList previous = state->loadedTracks();
    ASSERT_EQ(previous.size(), 2);

    // In "error" mode the run fails, and the failed stage carries the reported message together
    // with its traceback.
    qputenv("FAKE_SEPARATION_MODE", "error");
    QCoro::waitFor(state->startSeparation());
    EXPECT_EQ(
        state->separator()->stage(), SeparationStage::failed("Could not read the input\n\nTraceback: boom"));
    EXPECT_EQ(state->loadedTracks(), previous);

    // "sleep" keeps the child running long enough for the handler below to act while the model
    // loads.
    qputenv("FAKE_SEPARATION_MODE", "sleep");
    // Once the child is running: a new input file is not adopted, then the user cancels.
    QObject::connect(state->separator(), &SeparationEngine::stageChanged, state.get(), [&] {
        if (state->separator()->stage() == SeparationStage::loadingModel("Loading Demucs")) {
            // A new input during the run is refused: afterwards inputFile still names "My Song".
            state->loadInputFile(QUrl::fromLocalFile(m_dir.filePath("other.wav")));
            state->separator()->cancel();
        }
    });
    QCoro::waitFor(state->startSeparation());
    EXPECT_EQ(state->separator()->stage().kind(), SeparationStage::Kind::cancelled);
    EXPECT_EQ(state->loadedTracks(), previous);
    EXPECT_EQ(state->inputFile()->name, "My Song");
    EXPECT_TRUE(state->audioEngine()->isLoaded());
}

TEST_F(AppStateTest, QuittingDuringASeparationEndsTheRun)
{
    auto state = readyState();
    qputenv("FAKE_SEPARATION_MODE", "sleep");
    // The task is kept but not awaited, so the run goes on while the test waits up to 10 s for the
    // child to reach loading.
    auto run = state->startSeparation();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return state->separator()->stage() == SeparationStage::loadingModel("Loading Demucs"); },
        10000));

    // The run is resumed as the state goes, and must neither stay suspended nor touch it.
    state.reset();
    // Destroying the state must end the coroutine before reset returns, so the task is ready
    // without another turn of the event loop.
    EXPECT_TRUE(run.isReady());
}

TEST_F(AppStateTest, StemsThatCannotBeLoadedFailTheRun)
{
    auto state = readyState();
    qputenv("FAKE_SEPARATION_MODE", "notaudio");
    QCoro::waitFor(state->startSeparation());
    ASSERT_EQ(state->separator()->stage().kind(), SeparationStage::Kind::failed);
    EXPECT_TRUE(state->separator()->stage().text().startsWith("Could not load audio: "))
        << state->separator()->stage().text().toStdString();
    // After the load failure the state still lists two tracks, matching the default vocals and
    // other.
    EXPECT_EQ(state->loadedTracks().size(), 2);
}

TEST_F(AppStateTest, ExportingAStemReplacesTheChosenFileOrReportsTheFailure)
{
    auto state = readyState();
    QCoro::waitFor(state->startSeparation());
    const StemTrackPtr vocals = state->loadedTracks().first();

    const QString target = m_dir.filePath("keep.wav");
    // A three-byte file already sits at the destination. Afterwards its size equals the stem's, so
    // it was replaced, not appended to or left as it was.
    QFile existing(target);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    m_services.saveAnswer = QUrl::fromLocalFile(target);
    state->exportStem(vocals);
    // The proposed name is the input's name, an em dash and the kind's display name.
    EXPECT_EQ(m_services.proposedName, "My Song \u2014 Vocals.wav");
    EXPECT_EQ(m_services.titles.last(), "Export Vocals");
    EXPECT_EQ(QFileInfo(target).size(), QFileInfo(vocals->fileURL().toLocalFile()).size());
    // A successful stem export reports itself through the complete stage.
    EXPECT_EQ(state->separator()->stage().kind(), SeparationStage::Kind::complete);

    // The stem itself is refused: nothing is copied onto it and no success is reported.
    const qint64 stemSize = QFileInfo(vocals->fileURL().toLocalFile()).size();
    m_services.saveAnswer = vocals->fileURL();
    state->exportStem(vocals);
    ASSERT_EQ(state->separator()->stage().kind(), SeparationStage::Kind::failed);
    EXPECT_TRUE(state->separator()->stage().text().contains("the stem itself"));
    EXPECT_EQ(QFileInfo(vocals->fileURL().toLocalFile()).size(), stemSize);

    m_services.saveAnswer = QUrl::fromLocalFile(m_dir.filePath("no/such/folder/vocals.wav"));
    state->exportStem(vocals);
    ASSERT_EQ(state->separator()->stage().kind(), SeparationStage::Kind::failed);
    // The failure text names the destination file.
    EXPECT_TRUE(state->separator()->stage().text().contains("vocals.wav"));
}

TEST_F(AppStateTest, AnExportAskedForWhileStemsLoadWaitsForThem)
{
    auto state = readyState();
    // Stems long enough that decoding them outlasts the first turn of the event loop.
    QList<QUrl> files;
    for (const char* name : {"vocals.wav", "drums.wav", "other.wav"}) {
        writeSilence(m_dir.filePath(name), 90);
        files.append(QUrl::fromLocalFile(m_dir.filePath(name)));
    }
    // The 90-second stems are made into tracks directly, without a separation run.
    const StemTrackList fresh = TrackFactory::makeTracks(files);
    // adoptTracks returns a task and starts decoding; the assert below confirms that the engine
    // has not finished loading when control comes back.
    auto loading = state->adoptTracks(fresh);
    ASSERT_FALSE(state->audioEngine()->isLoaded()) << "the load should still be decoding";
    const QString mix = m_dir.filePath("early.wav");
    // exportMix must wait for the load under way; a mix made from a half-loaded engine would come
    // out short or empty.
    EXPECT_TRUE(QCoro::waitFor(state->exportMix(QUrl::fromLocalFile(mix))));
    // 44 header bytes plus 90 × 44100 × 2 × 3 = 23,814,000 data bytes, within 64 bytes, so only a
    // full-length mix passes.
    EXPECT_NEAR(QFileInfo(mix).size(), 44 + 90 * 44100 * 2 * 3, 64);
    // The load is then awaited, and the tracks it adopted are the ones the state lists.
    QCoro::waitFor(std::move(loading));
    EXPECT_EQ(state->loadedTracks(), fresh);
}

TEST_F(AppStateTest, NoFileDialogWhileASeparationRuns)
{
    auto state = readyState();
    // The stage is set by hand, so no child runs, yet the state counts as processing.
    state->separator()->setStage(SeparationStage::processingAudio(0.3));
    m_services.titles.clear();
    m_services.fileAnswer = QUrl::fromLocalFile(m_dir.filePath("other.wav"));
    state->openFile();
    // While processing, openFile shows no dialog at all and the input stays as it was.
    EXPECT_TRUE(m_services.titles.isEmpty());
    EXPECT_EQ(state->inputFile()->name, "My Song");
}

TEST_F(AppStateTest, ExportsReplaceALinkAtTheDestinationAndRefuseSpecialFiles)
{
    auto state = readyState();
    QCoro::waitFor(state->startSeparation());
    ASSERT_FALSE(state->loadedTracks().isEmpty());
    const StemTrackPtr vocals = state->loadedTracks().first();

    // A link planted where the user saves: its target must stay as it was.
    const QString victim = m_dir.filePath("victim.txt");
    // The link target holds "precious", and after each export its content is read back unchanged.
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("precious");
    file.close();
    for (const char* name : {"stem-link.wav", "mix-link.wav"}) {
        const QString link = m_dir.filePath(name);
        ASSERT_TRUE(QFile::link(victim, link));
        if (link.endsWith("stem-link.wav")) {
            m_services.saveAnswer = QUrl::fromLocalFile(link);
            state->exportStem(vocals);
            EXPECT_EQ(QFileInfo(link).size(), QFileInfo(vocals->fileURL().toLocalFile()).size());
        } else {
            EXPECT_TRUE(QCoro::waitFor(state->exportMix(QUrl::fromLocalFile(link))));
            EXPECT_GT(QFileInfo(link).size(), 44);
        }
        EXPECT_NE(state->separator()->stage().kind(), SeparationStage::Kind::failed) << name;
        // The destination is now a regular file, so the export replaced the link itself rather
        // than writing through it.
        EXPECT_FALSE(QFileInfo(link).isSymLink()) << name;
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "precious") << name;
        file.close();
    }

    // A FIFO or a folder is never replaced by an export.
    const QString fifo = m_dir.filePath("pipe.wav");
    // A FIFO and a folder, both with .wav names, are destinations that every export must refuse.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_dir.filePath("folder.wav");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& special : {fifo, folder}) {
        m_services.saveAnswer = QUrl::fromLocalFile(special);
        state->exportStem(vocals);
        EXPECT_EQ(state->separator()->stage().kind(), SeparationStage::Kind::failed);
        EXPECT_TRUE(state->separator()->stage().text().contains("Not a regular file: " + special))
            << state->separator()->stage().text().toStdString();
        // exportMix returns false for both, and its stage text is the reason with a single export
        // prefix.
        EXPECT_FALSE(QCoro::waitFor(state->exportMix(QUrl::fromLocalFile(special))));
        EXPECT_EQ(state->separator()->stage().text(), "Export failed: Not a regular file: " + special);
    }
    struct stat info
    {
    };
    // stat checks the file type directly, so a FIFO that had been replaced by a regular file would
    // fail here.
    EXPECT_TRUE(::stat(QFile::encodeName(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // No temporary file is left beside the destinations.
    EXPECT_TRUE(QDir(m_dir.path()).entryList({".*.part"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(AppStateTest, ExportsNeverReplaceAFileOfTheOpenSong)
{
    auto state = readyState();
    QCoro::waitFor(state->startSeparation());
    ASSERT_GE(state->loadedTracks().size(), 2);
    const StemTrackPtr first = state->loadedTracks().at(0);
    const QString firstStem = first->fileURL().toLocalFile();
    const QString secondStem = state->loadedTracks().at(1)->fileURL().toLocalFile();
    const QString hardLinkToInput = m_dir.filePath("same.wav");
    // A hard link gives the input a second path to the same file, so a check by path alone would
    // let an export overwrite the input.
    ASSERT_EQ(
        ::link(QFile::encodeName(m_input).constData(), QFile::encodeName(hardLinkToInput).constData()), 0);
    const auto contents = [](const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    const QByteArray input = contents(m_input);
    const QByteArray stem = contents(secondStem);
    struct Case
    {
        const char* export_;
        QString destination;
    };
    // Mix, ALAC stem-file and single-stem exports are each aimed at the input or at a loaded stem,
    // through direct paths and through the hard link.
    const Case cases[] = {
        {"mix", m_input},
        {"mix", hardLinkToInput},
        {"mix", secondStem},
        // Without an extension the mix is written with ".wav": the stem itself.
        {"mix", secondStem.chopped(4)},
        {"stem file", m_input},
        {"stem file", firstStem},
        {"stem", secondStem},
        {"stem", m_input},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.export_) + " to " + c.destination.toStdString();
        // The stage is reset before each case so that a failure left by the previous case cannot
        // satisfy the check.
        state->separator()->setStage(SeparationStage::idle());
        const QUrl url = QUrl::fromLocalFile(c.destination);
        // c.export_ is a char pointer; comparing through std::string compares the text, not the
        // addresses.
        if (c.export_ == std::string("mix")) {
            EXPECT_FALSE(QCoro::waitFor(state->exportMix(url))) << name;
        } else if (c.export_ == std::string("stem file")) {
            EXPECT_FALSE(QCoro::waitFor(state->exportStemFile(url, StemFileCodec::alac))) << name;
        } else {
            m_services.saveAnswer = url;
            // exportStem takes its destination from saveAnswer, the dialog's reply.
            state->exportStem(first);
        }
        EXPECT_EQ(state->separator()->stage().kind(), SeparationStage::Kind::failed) << name;
        EXPECT_TRUE(state->separator()->stage().text().contains("is one of the files of the open song"))
            << name << ": " << state->separator()->stage().text().toStdString();
    }
    // After all eight refusals, the input and the second stem still hold their original bytes.
    EXPECT_EQ(contents(m_input), input);
    EXPECT_EQ(contents(secondStem), stem);
    // A stem exported onto itself stays as it is, and the export says it did not happen.
    const QByteArray firstBefore = contents(firstStem);
    m_services.saveAnswer = first->fileURL();
    state->separator()->setStage(SeparationStage::idle());
    state->exportStem(first);
    EXPECT_EQ(state->separator()->stage().kind(), SeparationStage::Kind::failed);
    EXPECT_TRUE(state->separator()->stage().text().contains("the stem itself"));
    EXPECT_EQ(contents(firstStem), firstBefore);
}

TEST_F(AppStateTest, OpeningAFifoNeitherBlocksNorReplacesTheInput)
{
    auto state = readyState();
    const QString fifo = m_dir.filePath("pipe.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening the FIFO for reading would block this thread until a writer came.
    state->loadInputFile(QUrl::fromLocalFile(fifo));
    // loadInputFile returns at once: the input stays the earlier file and the stage names the
    // FIFO.
    ASSERT_TRUE(state->inputFile());
    EXPECT_EQ(state->inputFile()->url, QUrl::fromLocalFile(m_input));
    EXPECT_EQ(state->separator()->stage(), SeparationStage::failed("Not a regular file: " + fifo));
}
