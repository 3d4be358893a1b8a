// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliRunSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using CliRunSupport::cli;
using CliRunSupport::CliRun;

// A stereo tone stem in the given libsndfile format.
void writeStem(const QString& path, int format, double hz)
{
    SF_INFO info {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // A failed ASSERT leaves only this helper; SetUp goes on, and later reads fail on the missing
    // stem.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> data(44100 * 2);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = float(0.25 * std::sin(2.0 * M_PI * hz * double(i / 2) / 44100.0));
    sf_writef_float(file, data.data(), 44100);
    sf_close(file);
}

// Reads a whole file as interleaved floats through CliRunSupport::readFrames, filling info.
std::vector<float> samples(const QString& path, SF_INFO& info)
{
    return CliRunSupport::readFrames<float>(path, info);
}

// The stems folder holds four one-second stereo tones at distinct frequencies, in 16- and 24-bit
// WAV and FLAC, so every command meets mixed formats in one folder.
class StemFileCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(stems());
        // The three stem formats side by side.
        writeStem(stems() + "/vocals.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 440);
        writeStem(stems() + "/drums.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 110);
        writeStem(stems() + "/bass.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 55);
        writeStem(stems() + "/piano.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 660);
    }

    QString stems() const { return m_dir.filePath("stems"); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

// Writes an ALAC stem file with vocals muted and bass at half volume, checks its first track
// against a plain mix export with the same settings, then probes it and mixes from it again.
TEST_F(StemFileCommandTest, MasterIsTheExportedMixAndTheStemFileOpensAgain)
{
    const CliRun written = cli({"stem-file", stems(), "-o", path("Song.stem.m4a"), "--codec", "alac",
        "--mute", "vocals", "--volume", "bass=0.5"});
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    EXPECT_EQ(written.out.trimmed(), path("Song.stem.m4a").toUtf8());
    const CliRun mixed
        = cli({"mix", stems(), "-o", path("mix.wav"), "--mute", "vocals", "--volume", "bass=0.5"});
    ASSERT_EQ(mixed.exitCode, 0) << mixed.err.toStdString();

    // The first track, decoded by the ffmpeg program, is the mix export sample for sample.
    ASSERT_EQ(QProcess::execute("ffmpeg",
                  {"-nostdin", "-v", "error", "-i", path("Song.stem.m4a"), "-map", "0:a:0", "-c:a",
                      "pcm_s24le", path("master.wav")}),
        0);
    SF_INFO masterInfo {};
    SF_INFO mixInfo {};
    const std::vector<float> master = samples(path("master.wav"), masterInfo);
    const std::vector<float> mix = samples(path("mix.wav"), mixInfo);
    EXPECT_EQ(masterInfo.frames, 44100);
    // Exact equality with no tolerance: the master must hold the very samples of the mix export.
    EXPECT_TRUE(master == mix);

    const CliRun probe = cli({"probe", "--json", path("Song.stem.m4a")});
    ASSERT_EQ(probe.exitCode, 0);
    const QJsonObject facts = QJsonDocument::fromJson(probe.out.trimmed()).object();
    // The stem file lists four stems in this fixed order, including "Other" although the folder
    // holds piano and no file named other.
    EXPECT_EQ(facts["stems"].toArray(), QJsonArray({"Drums", "Bass", "Other", "Vocals"}));
    EXPECT_EQ(facts["stemCodec"].toString(), "alac");

    // Re-mixing the stem file: its four stems are the tracks, here vocals alone.
    const CliRun remixed = cli({"mix", path("Song.stem.m4a"), "-o", path("vocals.wav"), "--solo", "vocals"});
    ASSERT_EQ(remixed.exitCode, 0) << remixed.err.toStdString();
    SF_INFO vocalsInfo {};
    SF_INFO sourceInfo {};
    const std::vector<float> vocals = samples(path("vocals.wav"), vocalsInfo);
    const std::vector<float> source = samples(stems() + "/vocals.wav", sourceInfo);
    ASSERT_EQ(vocals.size(), source.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < vocals.size(); ++i)
        worst = std::max(worst, std::abs(double(vocals[i]) - source[i]));
    // One 24-bit step is 1/8388608 (2^-23); the extra 1% covers float rounding in the comparison.
    EXPECT_LT(worst, 1.0 / 8388608.0 * 1.01); // the 24-bit export of a 16-bit stem
}

TEST_F(StemFileCommandTest, UsageErrors)
{
    const QString wav = stems() + "/vocals.wav";
    // An unknown codec, a missing -o, missing stems and a stem file that does not exist must all
    // exit 2.
    const QStringList cases[] = {
        {"stem-file", stems(), "-o", path("x.stem.m4a"), "--codec", "mp3"},
        {"stem-file", stems()},
        {"stem-file", "-o", path("x.stem.m4a")},
        {"mix", path("a.stem.m4a"), "-o", path("x.wav")},
    };
    for (const QStringList& args : cases) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString() << ": " << run.err.toStdString();
    }
    // A stem file is opened alone, never with other stems.
    ASSERT_EQ(cli({"stem-file", stems(), "-o", path("a.stem.m4a")}).exitCode, 0);
    // Mixing a stem file together with another stem must exit 2, and no mix appears.
    EXPECT_EQ(cli({"mix", path("a.stem.m4a"), wav, "-o", path("x.wav")}).exitCode, 2);
    EXPECT_FALSE(QFile::exists(path("x.wav")));
    // The refused stem-file case with the mp3 codec left no output behind.
    EXPECT_FALSE(QFile::exists(path("x.stem.m4a")));
}

// Sets up a finished stem file, a hard link to it, a FIFO and a folder named like stem files, and
// a symlink to a stem; each case must exit 2 and leave all of them unchanged in bytes and in type.
TEST_F(StemFileCommandTest, OutputsThatWouldReplaceAnInputOrASpecialFileAreRefused)
{
    ASSERT_EQ(cli({"stem-file", stems(), "-o", path("a.stem.m4a"), "--codec", "alac"}).exitCode, 0);
    const QString fifo = path("pipe.stem.m4a");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = path("folder.stem.m4a");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString hardLink = path("hard.stem.m4a");
    // The hard link is a second name for the same file, so it must be caught as one of the stems
    // though its path differs.
    ASSERT_EQ(
        ::link(QFile::encodeName(path("a.stem.m4a")).constData(), QFile::encodeName(hardLink).constData()),
        0);
    const QString linkToBass = path("bass-link.m4a");
    ASSERT_TRUE(QFile::link(stems() + "/bass.flac", linkToBass));
    const QString vocals = stems() + "/vocals.wav";
    // Joins the bytes of the stem file and two source stems, compared before and after all cases.
    const auto fingerprint = [&] {
        QByteArray all;
        for (const QString& file : {path("a.stem.m4a"), vocals, stems() + "/bass.flac"}) {
            QFile in(file);
            EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
            all += in.readAll();
        }
        return all;
    };
    const QByteArray before = fingerprint();

    struct Case
    {
        QStringList args;
        QString reason;
    };
    const Case cases[] = {
        // The lossless stem file must not become its own AAC copy, under any of its names.
        {{"stem-file", path("a.stem.m4a"), "-o", path("a.stem.m4a")}, "is one of the stems"},
        {{"stem-file", path("a.stem.m4a"), "-o", hardLink}, "is one of the stems"},
        {{"stem-file", vocals, stems() + "/bass.flac", "-o", vocals}, "is one of the stems"},
        {{"stem-file", stems(), "-o", linkToBass}, "is one of the stems"},
        {{"stem-file", stems(), "--tags-from", path("a.stem.m4a"), "-o", path("a.stem.m4a")},
            "is one of the inputs"},
        {{"stem-file", stems(), "-o", fifo}, "Not a regular file: " + fifo},
        {{"stem-file", stems(), "-o", folder}, "Not a regular file: " + folder},
        {{"stem-file", stems(), "-o", "/dev/null"}, "Not a regular file: /dev/null"},
        // A mix named without an extension is written with ".wav": checked under that name.
        {{"mix", stems(), "-o", stems() + "/vocals"}, "is one of the stems"},
        {{"mix", stems(), "-o", "/dev/null"}, "Not a regular file: /dev/null"},
    };
    // Each case must exit 2, name its reason on stderr and print nothing on stdout.
    for (const Case& c : cases) {
        const CliRun run = cli(c.args);
        const std::string name = c.args.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, 2) << name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.reason.toUtf8())) << name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << name;
    }
    EXPECT_EQ(fingerprint(), before);
    EXPECT_TRUE(QFileInfo(linkToBass).isSymLink());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    struct stat info
    {
    };
    EXPECT_TRUE(::stat(QFile::encodeName(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
    // /dev/null must still be a character device after the refused writes to it.
    EXPECT_TRUE(::stat("/dev/null", &info) == 0 && S_ISCHR(info.st_mode));
    EXPECT_FALSE(QFileInfo::exists(path("x.stem.m4a")));
    EXPECT_FALSE(QFileInfo::exists(stems() + "/vocals.wav.part"));
}

} // namespace
