// SPDX-License-Identifier: GPL-3.0-or-later
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ProbeCommand, ReportsTheDecodedFactsOfAnM4AAsJson)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8("Ünïcode song.m4a"));
    ASSERT_EQ(QProcess::execute("ffmpeg",
                  {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "sine=frequency=330:sample_rate=48000:duration=2.5", "-ac", "2", "-c:a", "aac", path}),
        0);
    QProcess cli;
    cli.start(VELA_CLI_PATH, {"probe", "--json", path});
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 0);
    const QJsonArray list = QJsonDocument::fromJson(cli.readAllStandardOutput()).array();
    ASSERT_EQ(list.size(), 1);
    const QJsonObject info = list.first().toObject();
    EXPECT_EQ(info["path"].toString(), path);
    EXPECT_EQ(info["name"].toString(), QString::fromUtf8("Ünïcode song"));
    EXPECT_EQ(info["format"].toString(), "m4a");
    EXPECT_DOUBLE_EQ(info["sampleRate"].toDouble(), 48000.0);
    EXPECT_EQ(info["channels"].toInt(), 2);
    EXPECT_NEAR(info["durationSeconds"].toDouble(), 2.5, 0.05);
    EXPECT_EQ(info["sampleRateText"].toString(), "48.0 kHz");
}

TEST(ProbeCommand, WithoutAFileIsAUsageError)
{
    QProcess cli;
    cli.start(VELA_CLI_PATH, {"probe"});
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 2);
}
