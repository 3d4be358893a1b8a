// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's side of the built-in engine: the models command, backends, and which engine
// and model separate picks from --engine, --quality, --stems and the settings.
#include "../separator/TinyHttpServer.h"
#include "separation/ModelCatalog.h"

#include "CliRunSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vector>

namespace {

// This path is passed with --python, or stored as vela.pythonPath, in cases that should pick the
// python engine.
const QString kFakePython = QStringLiteral(VELA_TEST_DATA "/app/fake-python");

// Unlike CliRunSupport::Result, this keeps both streams as whole text.
struct Result
{
    int exitCode = -1;
    QString out;
    QString errors;
};

// Callers must pass a name the catalog has, because the lookup result is dereferenced directly.
const ModelCatalog::Entry& model(const char* name)
{
    return *ModelCatalog::find(QString::fromLatin1(name));
}

// Model downloads are pointed at the in-process server unless a case gives its own URL.
class BuiltInEngineCommandsTest : public ::testing::Test
{
protected:
    /// Runs the command line to its end while this test's event loop serves `server`.
    Result run(const QStringList& args, const QString& modelUrl = {})
    {
        QProcess cli;
        QProcessEnvironment env = CliRunSupport::isolatedEnvironment(m_dir.path());
        env.insert("VELA_MODEL_URL", modelUrl.isEmpty() ? server.root() : modelUrl);
        cli.setProcessEnvironment(env);
        QEventLoop loop;
        QObject::connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
        cli.start(VELA_CLI_PATH, args);
        EXPECT_TRUE(cli.waitForStarted());
        // If the program is no longer running, no finished() signal would quit the loop, so it is
        // not entered.
        if (cli.state() != QProcess::NotRunning)
            loop.exec();
        Result result;
        result.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
        result.out = QString::fromUtf8(cli.readAllStandardOutput());
        result.errors = QString::fromUtf8(cli.readAllStandardError());
        return result;
    }

    // This is where the command keeps models, given XDG_CACHE_HOME in the isolated root.
    QString models() const { return m_dir.filePath("cache/vela-divud/models"); }

    /// The fixture model under the standard model's file name, as a download would leave it.
    QString placeStandardModel()
    {
        // QFile::copy does not overwrite, so this can place the model only once per test.
        QDir().mkpath(models());
        const QString path = QDir(models()).filePath(model("htdemucs").files.first());
        EXPECT_TRUE(QFile::copy(VELA_TEST_DATA "/neural/small4.th", path));
        return path;
    }

    QString makeSong()
    {
        // 4410 frames of silence make a 0.1 s song.
        return CliRunSupport::writeStereoSong(m_dir.filePath("song.wav"), std::vector<float>(4410 * 2, 0.0f));
    }

    QTemporaryDir m_dir;
    TinyHttpServer server;
};

} // namespace

TEST_F(BuiltInEngineCommandsTest, ModelsListsDownloadsAndRemoves)
{
    // In a fresh root, every model is listed as not downloaded, and the folder is reported as 0
    // bytes.
    const Result empty = run({"models"});
    EXPECT_EQ(empty.exitCode, 0);
    for (const char* name : {"htdemucs", "htdemucs_6s", "htdemucs_ft"})
        EXPECT_TRUE(empty.out.contains(QStringLiteral("  %1: not downloaded (about ").arg(name))) << name;
    EXPECT_TRUE(empty.out.contains("Models folder: " + models() + " (0 bytes)")) << empty.out.toStdString();

    const QString standard = placeStandardModel();
    const Result listed = run({"models", "list"});
    EXPECT_TRUE(listed.out.contains("  htdemucs: downloaded (" + standard + ")")) << listed.out.toStdString();
    EXPECT_TRUE(listed.out.contains("  htdemucs_6s: not downloaded"));

    // What is there is not fetched again; what fails leaves nothing in the folder.
    const ModelCatalog::Entry& six = model("htdemucs_6s");
    const QString sixFile = six.files.first();
    // The request path is "/" + folder + file name under the model URL, which is what server.serve
    // must match.
    const QString sixPath = "/" + six.folder + sixFile;
    struct DownloadCase
    {
        const char* what;
        QString name;
        TinyHttpServer::Answer answer;
        QString modelUrl;
        int exitCode;
        QString said; ///< on standard output (success) or standard error
    };
    // Every case fails with exit 1. The connection-refused case points at a closed local port and
    // never reaches the server.
    const DownloadCase cases[] = {
        // The fixture stands in under the published name, so its checksum does not match: a
        // file cut short is fetched again rather than taken as "Already there".
        {"damaged copy there", "htdemucs", {200, "not the model"}, {}, 1, "checksum does not match"},
        {"damaged", "htdemucs_6s", {200, "not the model"}, {}, 1, "checksum does not match"},
        {"server error", "htdemucs_6s", {500, "broken"}, {}, 1, "500"},
        {"connection refused", "htdemucs_6s", {}, "http://127.0.0.1:1/", 1, sixFile},
    };
    const ModelCatalog::Entry& standardEntry = model("htdemucs");
    // The standard model's URL also serves a wrong body, so its damaged copy is fetched again and
    // fails the checksum.
    server.serve("/" + standardEntry.folder + standardEntry.files.first(), {200, "not the model"});
    for (const DownloadCase& c : cases) {
        // Each case replaces the answer for the six-stem file; the request count before the run
        // lets the damaged-copy case check for exactly one fetch.
        server.serve(sixPath, c.answer);
        const int before = server.requests();
        const Result result = run({"models", "download", c.name}, c.modelUrl);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
        EXPECT_TRUE((c.exitCode == 0 ? result.out : result.errors).contains(c.said))
            << c.what << ": " << result.out.toStdString() << result.errors.toStdString();
        if (c.exitCode != 0) {
            EXPECT_TRUE(result.errors.contains(c.name == "htdemucs" ? standardEntry.files.first() : sixFile))
                << c.what << ": the failure names the file";
            EXPECT_FALSE(result.out.contains("Saved")) << c.what << ": " << result.out.toStdString();
        }
        // An existing file with the wrong checksum is reported and fetched once more, not accepted
        // as already there.
        if (QLatin1String(c.what) == QLatin1String("damaged copy there")) {
            EXPECT_TRUE(result.out.contains("Damaged or incomplete: " + standard))
                << result.out.toStdString();
            EXPECT_EQ(server.requests(), before + 1);
        }
        // After every case the folder holds only the standard model's file name, including hidden
        // files, so failed downloads leave no partial file.
        EXPECT_EQ(QDir(models()).entryList(QDir::Files | QDir::Hidden),
            QStringList {model("htdemucs").files.first()})
            << c.what;
    }

    const Result removed = run({"models", "remove", "htdemucs"});
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_EQ(removed.out, "Removed htdemucs\n");
    EXPECT_FALSE(QFileInfo::exists(standard));

    // These are an unknown model, an unknown subcommand, list with an argument and remove with no
    // name. Each is a usage error with exit 2 and a single error line.
    for (const QStringList& args :
        {QStringList {"models", "download", "htdemucs_9s"}, QStringList {"models", "fetch"},
            QStringList {"models", "list", "htdemucs"}, QStringList {"models", "remove"}}) {
        const Result result = run(args);
        EXPECT_EQ(result.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(result.errors.count('\n'), 1) << result.errors.toStdString();
    }
}

TEST_F(BuiltInEngineCommandsTest, BackendsListsTheBuiltInEngineAndItsModels)
{
#ifndef VELA_HAS_SEPARATOR
    GTEST_SKIP() << "the built-in separator is not built";
#endif
    const QString standard = placeStandardModel();
    const Result result = run({"backends"});
    // The installed separator program must sit next to the command-line program.
    EXPECT_EQ(result.exitCode, 0) << "the built-in engine alone is enough";
    const QString program = QFileInfo(QStringLiteral(VELA_CLI_PATH)).dir().filePath("vela-divud-separate");
    EXPECT_TRUE(result.out.contains("Built-in engine: " + program + "\n")) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains("  htdemucs: downloaded (" + standard + ")\n"));
    EXPECT_TRUE(result.out.contains("  htdemucs_ft: not downloaded (about 320 MB"));
}

TEST_F(BuiltInEngineCommandsTest, SeparatePicksTheEngineAndModel)
{
#ifndef VELA_HAS_SEPARATOR
    GTEST_SKIP() << "the built-in separator is not built";
#endif
    const QString song = makeSong();
    struct EngineCase
    {
        QStringList options;
        QString settingsEngine; ///< stored in the settings, when not empty
        QString selected; ///< the log's "Selected backend: " line, after the colon
    };
    // The built-in engine is reported with its program path next to the command line, then the
    // model.
    const QString builtIn = "built-in ("
        + QFileInfo(QStringLiteral(VELA_CLI_PATH)).dir().filePath("vela-divud-separate") + "), model: ";
    // Quality high picks the _ft model. Any of piano or guitar needs the six-stem model, even with
    // quality high. --python alone or the settings switch to python, and an explicit --engine
    // builtin overrides both.
    const EngineCase cases[] = {
        {{}, {}, builtIn + "htdemucs"},
        {{"--quality", "high"}, {}, builtIn + "htdemucs_ft"},
        {{"--quality", "standard", "--stems", "drums"}, {}, builtIn + "htdemucs"},
        {{"--stems", "piano"}, {}, builtIn + "htdemucs_6s"},
        {{"--stems", "guitar", "--quality", "high"}, {}, builtIn + "htdemucs_6s"},
        {{"--engine", "python", "--python", kFakePython}, {}, "demucs, model: htdemucs"},
        {{"--python", kFakePython}, {}, "demucs, model: htdemucs"},
        {{"--engine", "builtin", "--python", kFakePython}, {}, builtIn + "htdemucs"},
        {{}, "python", "demucs, model: htdemucs"},
        {{"--engine", "builtin"}, "python", builtIn + "htdemucs"},
    };
    for (const EngineCase& c : cases) {
        const QString what = c.options.join(' ') + " / " + c.settingsEngine;
        {
            // The scope ends the QSettings object so the values are written before the run reads
            // them; clear() keeps the previous case's engine from carrying over.
            QSettings settings(m_dir.filePath("config/VELA/VELA Divud.conf"), QSettings::IniFormat);
            settings.clear();
            if (!c.settingsEngine.isEmpty()) {
                settings.setValue("vela.separationEngine", c.settingsEngine);
                settings.setValue("vela.pythonPath", kFakePython);
            }
        }
        const QString log = m_dir.filePath("run.log");
        // No model is there and none can be downloaded: the built-in runs end early.
        const Result result = run(
            QStringList {"separate", song, "-o", m_dir.filePath("out"), "--force", "--log", log} + c.options,
            "http://127.0.0.1:1/");
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains("Selected backend: " + c.selected + "\n")) << what.toStdString() << "\n"
                                                                             << text.toStdString();
    }

    // An unknown engine, an unknown quality, and bad --model values are usage errors with exit 2.
    for (const QStringList& options : {QStringList {"--engine", "gpu"}, QStringList {"--quality", "ultra"},
             QStringList {"--model", "other=htdemucs"}, QStringList {"--model", "vocals=a++b"}}) {
        const Result result = run(QStringList {"separate", song, "-o", m_dir.filePath("out")} + options);
        EXPECT_EQ(result.exitCode, 2) << options.join(' ').toStdString();
    }
}
