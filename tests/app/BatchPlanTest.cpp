// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BatchPlan.h"
#include "app/SongManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kPrefix = QString::fromUtf8("VELA Divud — ");

void writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(BatchPlanTest, SameNamedInputsGetDistinctFoldersAndFirstComersKeepThePlainName)
{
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
    for (int k = 0; k < 3; ++k) {
        QString error;
        const auto shard = BatchShard::parse(QStringLiteral("%1/3").arg(k), &error);
        ASSERT_TRUE(shard) << error.toStdString();
        for (const BatchSong& song : BatchPlan::shard(songs, *shard))
            seen.append(song.input);
    }
    seen.sort();
    EXPECT_EQ(seen, (QStringList {"0", "1", "2", "3", "4", "5", "6"}));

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
    for (const char* path : {"b.wav", "a.MP3", "sub/c.flac", "sub/deep/d.m4a", ".hidden.wav", "notes.txt",
             "out/VELA Divud — b/vocals.wav", "sub/VELA Divud — c/vocals.wav"})
        writeFile(dir.filePath(QString::fromUtf8(path)));
    QString error;

    const auto flat = BatchPlan::collectInputs({root}, false, dir.filePath("out"), &error);
    ASSERT_TRUE(flat);
    EXPECT_EQ(*flat, (QStringList {root + "/a.MP3", root + "/b.wav"}));

    // The same file named twice, through a folder and directly, is one song.
    const auto deep
        = BatchPlan::collectInputs({root, root + "/sub/../b.wav"}, true, dir.filePath("out"), &error);
    ASSERT_TRUE(deep);
    EXPECT_EQ(*deep,
        (QStringList {root + "/a.MP3", root + "/b.wav", root + "/sub/c.flac", root + "/sub/deep/d.m4a"}));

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
    const SongManifest::Record record {input, stems, "python", "htdemucs", StemFormat::wav16,
        {folder + "/vocals.wav", folder + "/other.wav"}};
    const auto finished = [&](const QStringList& asked, StemFormat format = StemFormat::wav16) {
        return SongManifest::finishedFiles(folder, input, asked, format);
    };

    EXPECT_FALSE(finished(stems)) << "no record, not finished";
    ASSERT_EQ(SongManifest::write(folder, record), QString());
    EXPECT_EQ(finished(stems), record.files);

    struct Case
    {
        const char* what;
        std::function<void()> damage;
        QStringList stems;
        StemFormat format = StemFormat::wav16;
    };
    const Case cases[] = {
        {"other stems asked for", [] {}, {"vocals", "drums", "other"}},
        {"another format asked for", [] {}, stems, StemFormat::flac},
        {"a stem deleted", [&] { QFile::remove(folder + "/other.wav"); }, stems},
        {"a stem cut short", [&] { writeFile(folder + "/vocals.wav", "voc"); }, stems},
        {"the input replaced", [&] { writeFile(input, "another song"); }, stems},
        {"the record garbled", [&] { writeFile(folder + "/" + SongManifest::fileName(), "{\"format\":"); },
            stems},
        {"the record removed", [&] { ASSERT_TRUE(SongManifest::remove(folder)); }, stems},
    };
    for (const Case& c : cases) {
        writeFile(input, "input audio");
        writeFile(folder + "/vocals.wav", "vocals");
        writeFile(folder + "/other.wav", "other!");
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
    record.remove("stemFormat");
    writeFile(file.fileName(), QJsonDocument(record).toJson());
    EXPECT_TRUE(SongManifest::finishedFiles(folder, input, stems, StemFormat::wav16));
    EXPECT_FALSE(SongManifest::finishedFiles(folder, input, stems, StemFormat::flac));
}
