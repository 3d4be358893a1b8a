// SPDX-License-Identifier: GPL-3.0-or-later
// Python modules planted in the folder the command is started from are never imported: not by
// the backend check, not by the separation script, not by the interpreters the script starts.
#include "CliRunSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class WorkingFolderIsolationTest : public ::testing::Test
{
protected:
    // Each planted module, once imported, appends its own path to the file named by
    // VELA_PLANTED_MARKER, so any import at all leaves the marker file behind; an ASSERT failing
    // inside the loop ends SetUp early.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath("planted"));
        for (const char* name : {"demucs", "spleeter"}) {
            QFile module(m_dir.filePath("planted/" + QString::fromLatin1(name) + ".py"));
            ASSERT_TRUE(module.open(QIODevice::WriteOnly));
            module.write("import os\n"
                         "with open(os.environ['VELA_PLANTED_MARKER'], 'a') as marker:\n"
                         "    marker.write(__file__ + '\\n')\n");
        }
    }

    // The marker sits in the temporary root rather than in "planted", so the planted folder holds
    // nothing but the two modules.
    QString marker() const { return m_dir.filePath("planted-ran"); }

    // Starts the CLI with "planted" as its working folder. PYTHONPATH and PYTHONSAFEPATH are
    // stripped from the base environment so that only a case's extras can set them, and extras are
    // inserted last so they override anything set above.
    CliRunSupport::CliRun runFromPlantedFolder(const QStringList& args, const QMap<QString, QString>& extra)
    {
        QProcessEnvironment env = CliRunSupport::isolatedEnvironment(m_dir.path());
        env.remove("PYTHONPATH");
        // With PYTHONSAFEPATH set, Python itself would skip the working folder, so removing it
        // makes the program, not the environment, responsible for the isolation.
        env.remove("PYTHONSAFEPATH");
        env.insert("PYTHONDONTWRITEBYTECODE", "1");
        env.insert("VELA_PLANTED_MARKER", marker());
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            env.insert(it.key(), it.value());
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_dir.filePath("planted"));
        process.start(VELA_CLI_PATH, args);
        // Waits up to 180 seconds; on a timeout the expectation fails but the exit code and output
        // are still collected and returned.
        EXPECT_TRUE(process.waitForFinished(180000));
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(WorkingFolderIsolationTest, PlantedModulesAreNeverImported)
{
    const QString song
        = CliRunSupport::writeStereoSong(m_dir.filePath("song.wav"), std::vector<float>(44100 * 2 / 4, 0.1f));
    const QString fakes = QStringLiteral(VELA_TEST_DATA "/python");
    const QStringList backends {"backends", "--python", "/usr/bin/python3"};
    const QStringList separate {"separate", song, "-o", m_dir.filePath("out"), "--engine", "python",
        "--python", "/usr/bin/python3", "--stems", "vocals", "--quiet"};
    // `separates` chooses which checks apply: separation cases need a written stem, backend checks
    // need demucs reported as missing.
    struct Case
    {
        const char* name;
        QStringList args;
        QMap<QString, QString> environment;
        bool separates;
    };
    const Case cases[] = {
        {"backend check", backends, {}, false},
        // Relative entries of the module path resolve against the folder the child starts in.
        {"backend check, relative module path", backends, {{"PYTHONPATH", ".::planted"}}, false},
        {"separation through the library", separate, {{"PYTHONPATH", fakes}}, true},
        {"separation through `python -m demucs`", separate,
            {{"PYTHONPATH", fakes}, {"FAKE_DEMUCS_API_FAIL", "no library today"}}, true},
    };
    // Every case first checks that no marker exists, then removes it so that a leftover from one
    // case cannot fail the next.
    for (const Case& c : cases) {
        const CliRunSupport::CliRun run = runFromPlantedFolder(c.args, c.environment);
        EXPECT_FALSE(QFileInfo::exists(marker())) << c.name;
        QFile::remove(marker());
        if (c.separates) {
            EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err.toStdString();
            EXPECT_TRUE(QFileInfo::exists(m_dir.filePath("out/VELA Divud — song/vocals.wav"))) << c.name;
            QDir(m_dir.filePath("out")).removeRecursively();
        } else {
            // A planted demucs.py that got imported would make demucs look installed, so both
            // lines must show it absent.
            EXPECT_FALSE(run.out.contains("✓ OK")) << c.name << ": " << run.out.toStdString();
            EXPECT_TRUE(run.out.contains("  demucs: not installed"))
                << c.name << ": " << run.out.toStdString();
        }
    }
}
