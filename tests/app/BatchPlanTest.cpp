// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BatchPlan.h"
#include "app/SongManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Every output folder name expected here begins with this prefix, which contains an em dash.
const QString kPrefix = QString::fromUtf8("VELA Divud — ");

// Creates the parent folders first, and the default content is the single byte "x". ASSERT_TRUE in
// a void helper returns only from the helper, so the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lets `change` replace the record file (its path given) with something else.
void replaceRecord(const QString& folder, const std::function<void(const QString&)>& change)
{
    // The record's path is its fixed file name in the folder, so cases can swap the record for a
    // FIFO, a link or a larger file.
    change(QDir(folder).filePath(SongManifest::fileName()));
}

// Gives the record's first stem another name, its size kept.
void renameStem(const QString& folder, const QString& name)
{
    QFile file(QDir(folder).filePath(SongManifest::fileName()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the whole record, changes only the "name" of the first entry of "files" and writes it
    // back, so the size recorded for that stem still matches its file.
    QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonArray files = record.value("files").toArray();
    QJsonObject first = files.at(0).toObject();
    first.insert("name", name);
    files.replace(0, first);
    record.insert("files", files);
    writeFile(file.fileName(), QJsonDocument(record).toJson());
}

} // namespace

TEST(BatchPlanTest, SameNamedInputsGetDistinctFoldersAndFirstComersKeepThePlainName)
{
    // Traced: "Intro (2)" comes first and keeps its literal name, and "/a/Intro.wav" takes the
    // plain "Intro". "/b/Intro.flac" and "/c/Intro.mp3" take the next free suffixes, (3) and (4),
    // because (2) is taken; neither folder nor extension tells them apart.
    const QStringList inputs {
        "/a/Intro (2).wav", "/a/Intro.wav", "/b/Intro.flac", "/c/Intro.mp3", "/c/Outro.wav"};
    QStringList folders;
    for (const BatchSong& song : BatchPlan::assignFolders(inputs))
        folders.append(song.folderName);
    EXPECT_EQ(folders,
        (QStringList {kPrefix + "Intro (2)", kPrefix + "Intro", kPrefix + "Intro (3)", kPrefix + "Intro (4)",
            kPrefix + "Outro"}));
}

TEST(BatchPlanTest, ShardsTakeEveryNthSongAndRejectImpossibleShards)
{
    QList<BatchSong> songs;
    for (int i = 0; i < 7; ++i)
        songs.append(BatchSong {QString::number(i), {}});
    QStringList seen;
    // "0/3", "1/3" and "2/3" each pick every third of the seven songs. Sorted together they give
    // each song exactly once, so no shard drops or repeats one.
    for (int k = 0; k < 3; ++k) {
        QString error;
        const auto shard = BatchShard::parse(QStringLiteral("%1/3").arg(k), &error);
        ASSERT_TRUE(shard) << error.toStdString();
        for (const BatchSong& song : BatchPlan::shard(songs, *shard))
            seen.append(song.input);
    }
    seen.sort();
    EXPECT_EQ(seen, (QStringList {"0", "1", "2", "3", "4", "5", "6"}));

    // Refused: an index equal to the count, a negative index, zero shards, a missing count,
    // non-numbers, three parts and the empty string; each also sets an error.
    for (const char* bad : {"3/3", "-1/3", "1/0", "1", "a/b", "1/2/3", ""}) {
        QString error;
        EXPECT_FALSE(BatchShard::parse(QString::fromLatin1(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(BatchPlanTest, FoldersStandForTheirAudioFilesButNotForResultsOfEarlierRuns)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // Audio files in the root and in subfolders, plus a hidden file, a text file and two results
    // folders named with the prefix, one inside the output folder and one elsewhere.
    for (const char* path : {"b.wav", "a.MP3", "sub/c.flac", "sub/deep/d.m4a", ".hidden.wav", "notes.txt",
             "out/VELA Divud — b/vocals.wav", "sub/VELA Divud — c/vocals.wav"})
        writeFile(dir.filePath(QString::fromUtf8(path)));
    QString error;

    // Not recursive: only a.MP3 and b.wav, with the extension matched regardless of case, the
    // hidden and text files skipped and the subfolders left out.
    const auto flat = BatchPlan::collectInputs({root}, false, dir.filePath("out"), &error);
    ASSERT_TRUE(flat);
    EXPECT_EQ(*flat, (QStringList {root + "/a.MP3", root + "/b.wav"}));

    // The same file named twice, through a folder and directly, is one song.
    const auto deep
        = BatchPlan::collectInputs({root, root + "/sub/../b.wav"}, true, dir.filePath("out"), &error);
    ASSERT_TRUE(deep);
    EXPECT_EQ(*deep,
        (QStringList {root + "/a.MP3", root + "/b.wav", root + "/sub/c.flac", root + "/sub/deep/d.m4a"}));

    // A missing input makes the whole call fail, with an error naming the file.
    EXPECT_FALSE(BatchPlan::collectInputs({root + "/missing.wav"}, false, {}, &error));
    EXPECT_TRUE(error.contains("missing.wav"));
}

TEST(SongManifestTest, OnlyAnIntactRecordOfTheSameRequestCountsAsFinished)
{
    QTemporaryDir dir;
    const QString input = dir.filePath("song.wav");
    writeFile(input, "input audio");
    const QString folder = dir.filePath("out");
    writeFile(folder + "/vocals.wav", "vocals");
    writeFile(folder + "/other.wav", "other!");
    const QStringList stems {"vocals", "other"};
    // The record lists the input, the kinds asked for, the format and the two files written.
    const SongManifest::Record record {input, stems, "python", "htdemucs", StemFormat::wav16,
        {folder + "/vocals.wav", folder + "/other.wav"}};
    const auto finished = [&](const QStringList& asked, StemFormat format = StemFormat::wav16) {
        return SongManifest::finishedFiles(folder, input, asked, format);
    };

    EXPECT_FALSE(finished(stems)) << "no record, not finished";
    ASSERT_EQ(SongManifest::write(folder, record), QString());
    // With an intact record that matches the request, finishedFiles returns the recorded files.
    EXPECT_EQ(finished(stems), record.files);

    struct Case
    {
        const char* what;
        std::function<void()> damage;
        QStringList stems;
        StemFormat format = StemFormat::wav16;
    };
    // Each case damages one thing after a fresh record is written, and every one of them must make
    // the song count as unfinished.
    const Case cases[] = {
        {"other stems asked for", [] {}, {"vocals", "drums", "other"}},
        {"another format asked for", [] {}, stems, StemFormat::flac},
        {"a stem deleted", [&] { QFile::remove(folder + "/other.wav"); }, stems},
        {"a stem cut short", [&] { writeFile(folder + "/vocals.wav", "voc"); }, stems},
        {"the input replaced", [&] { writeFile(input, "another song"); }, stems},
        {"the record garbled", [&] { writeFile(folder + "/" + SongManifest::fileName(), "{\"format\":"); },
            stems},
        {"the record removed", [&] { ASSERT_TRUE(SongManifest::remove(folder)); }, stems},
        // Only a small regular file is read, and never waited for.
        {"the record a FIFO",
            [&] {
                replaceRecord(folder, [](const QString& path) {
                    QFile::remove(path);
                    // The record becomes a FIFO, and reading it would block until a writer came.
                    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                });
            },
            stems},
        {"the record a link to a good record",
            [&] {
                replaceRecord(folder, [&](const QString& path) {
                    QFile::remove(dir.filePath("elsewhere.json"));
                    // The good record is moved away and linked back, so its content is intact and
                    // only the link can get it refused.
                    ASSERT_TRUE(QFile::rename(path, dir.filePath("elsewhere.json")));
                    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere.json"), path));
                });
            },
            stems},
        {"the record a link to a device",
            [&] {
                replaceRecord(folder, [](const QString& path) {
                    QFile::remove(path);
                    // A link to /dev/zero would never end if it were read.
                    ASSERT_TRUE(QFile::link("/dev/zero", path));
                });
            },
            stems},
        {"the record oversized",
            [&] {
                replaceRecord(folder, [](const QString& path) {
                    QFile file(path);
                    ASSERT_TRUE(file.open(QIODevice::Append));
                    // Appends 1 MiB (1,048,576 bytes) of spaces. The JSON stays valid, so only a
                    // size limit can reject it.
                    file.write(QByteArray(1 << 20, ' '));
                });
            },
            stems},
        // Only stems right in the folder count, however the record names them.
        {"a stem named through its parent", [&] { renameStem(folder, "../out/vocals.wav"); }, stems},
        {"a stem outside the folder",
            [&] {
                writeFile(dir.filePath("outside.wav"), "vocals");
                // The outside file has the same content and size as the real stem, so only the
                // path rule can refuse it.
                renameStem(folder, "../outside.wav");
            },
            stems},
        {"a stem by absolute path",
            [&] {
                writeFile(dir.filePath("outside.wav"), "vocals");
                renameStem(folder, dir.filePath("outside.wav"));
            },
            stems},
        {"a stem a link",
            [&] {
                writeFile(dir.filePath("outside.wav"), "vocals");
                QFile::remove(folder + "/vocals.wav");
                // The stem keeps its right name but becomes a link to a copy outside the folder.
                ASSERT_TRUE(QFile::link(dir.filePath("outside.wav"), folder + "/vocals.wav"));
            },
            stems},
    };
    for (const Case& c : cases) {
        writeFile(input, "input audio");
        // Removed before rewriting because the last case leaves vocals.wav a link, and writing to
        // it would change outside.wav instead.
        QFile::remove(folder + "/vocals.wav");
        writeFile(folder + "/vocals.wav", "vocals");
        writeFile(folder + "/other.wav", "other!");
        // Everything is restored and the record rewritten before each case, so every case starts
        // from a finished song.
        ASSERT_EQ(SongManifest::write(folder, record), QString());
        c.damage();
        EXPECT_FALSE(finished(c.stems, c.format)) << c.what;
    }
}

TEST(SongManifestTest, TheFormatIsPartOfTheRequest)
{
    QTemporaryDir dir;
    const QString input = dir.filePath("song.wav");
    writeFile(input, "input audio");
    const QString folder = dir.filePath("out");
    writeFile(folder + "/vocals.flac", "vocals");
    const QStringList stems {"vocals"};
    // A FLAC request matches a FLAC record and gets the stem's absolute path back; a 24-bit WAV
    // request does not match.
    ASSERT_EQ(SongManifest::write(
                  folder, {input, stems, "builtin", "htdemucs", StemFormat::flac, {folder + "/vocals.flac"}}),
        QString());
    EXPECT_EQ(SongManifest::finishedFiles(folder, input, stems, StemFormat::flac),
        QStringList {QFileInfo(folder + "/vocals.flac").absoluteFilePath()});
    EXPECT_FALSE(SongManifest::finishedFiles(folder, input, stems, StemFormat::wav24));

    // A record written before the format was recorded holds 16-bit WAV stems.
    writeFile(folder + "/vocals.wav", "vocals");
    ASSERT_EQ(SongManifest::write(
                  folder, {input, stems, "python", "htdemucs", StemFormat::wav16, {folder + "/vocals.wav"}}),
        QString());
    QFile file(QDir(folder).filePath(SongManifest::fileName()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    ASSERT_TRUE(record.contains("stemFormat"));
    // Without its "stemFormat" key, the record counts as finished for 16-bit WAV and not for FLAC.
    record.remove("stemFormat");
    writeFile(file.fileName(), QJsonDocument(record).toJson());
    EXPECT_TRUE(SongManifest::finishedFiles(folder, input, stems, StemFormat::wav16));
    EXPECT_FALSE(SongManifest::finishedFiles(folder, input, stems, StemFormat::flac));
}
