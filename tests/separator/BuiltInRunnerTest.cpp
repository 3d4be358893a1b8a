// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineHarness.h"
#include "separation/BuiltInSeparator.h"

#include <QFile>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString kFakeProgram = QStringLiteral(VELA_SEPARATOR_TESTS "/fake-separate");

class BuiltInRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        harness.environment.separatorProgram = kFakeProgram;
        harness.environment.modelsDirectory = harness.path(QStringLiteral("models"));
        qputenv("FAKE_SEPARATE_ARGS", argsFile().toUtf8());
        qunsetenv("FAKE_SEPARATE_MODE");
    }
    void TearDown() override { qunsetenv("FAKE_SEPARATE_MODE"); }

    QString argsFile() const { return harness.path(QStringLiteral("args.txt")); }
    QStringList recordedArguments() const
    {
        QFile file(argsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    EngineHarness harness;
};

struct ModelCase
{
    QSet<QString> ids;
    SeparationQuality quality;
    QString model;
    StemFormat format = StemFormat::wav16;
    QStringList formatArguments = {};
};

TEST_F(BuiltInRunnerTest, RunsTheProgramWithTheChosenModelAndReturnsItsStems)
{
    const ModelCase cases[] = {
        {{QStringLiteral("vocals")}, SeparationQuality::standard, QStringLiteral("htdemucs")},
        {{QStringLiteral("drums")}, SeparationQuality::high, QStringLiteral("htdemucs_ft")},
        {{QStringLiteral("piano")}, SeparationQuality::high, QStringLiteral("htdemucs_6s")},
        {{QStringLiteral("guitar")}, SeparationQuality::standard, QStringLiteral("htdemucs_6s")},
        {{QStringLiteral("vocals")}, SeparationQuality::standard, QStringLiteral("htdemucs"),
            StemFormat::flac, {QStringLiteral("--format"), QStringLiteral("flac")}},
        {{QStringLiteral("bass")}, SeparationQuality::standard, QStringLiteral("htdemucs"), StemFormat::wav24,
            {QStringLiteral("--format"), QStringLiteral("wav24")}},
    };
    for (const ModelCase& c : cases) {
        auto engine = harness.makeEngine();
        engine->setEngineKind(SeparationEngineKind::builtIn);
        engine->setQuality(c.quality);
        engine->setStemFormat(c.format);
        const SeparationRequest request = harness.request(c.ids);
        const StemTrackList tracks = await(engine->run(request));
        ASSERT_EQ(engine->stage().kind(), SeparationStage::Kind::complete)
            << engine->stage().text().toStdString();
        ASSERT_EQ(tracks.size(), 2);
        EXPECT_EQ(tracks[0]->fileURL().toLocalFile(), harness.stemFolder() + QStringLiteral("/vocals.wav"));
        EXPECT_EQ(engine->currentModel(), QStringLiteral("htdemucs")); // as the program's stage said
        EXPECT_EQ(recordedArguments(),
            (QStringList {request.inputURL.toLocalFile(), QStringLiteral("--output"), harness.stemFolder(),
                 QStringLiteral("--backend"), QStringLiteral("demucs"), QStringLiteral("--model"), c.model,
                 QStringLiteral("--stems"), request.stemsArgument()}
                + c.formatArguments
                + QStringList {QStringLiteral("--models"), harness.environment.modelsDirectory}));
    }
}

TEST_F(BuiltInRunnerTest, AMissingProgramFailsWithItsText)
{
    harness.environment.separatorProgram.clear();
    auto engine = harness.makeEngine();
    engine->setEngineKind(SeparationEngineKind::builtIn);
    EXPECT_TRUE(await(engine->run(harness.request({QStringLiteral("vocals")}))).isEmpty());
    EXPECT_EQ(engine->stage(), SeparationStage::failed(BuiltInSeparator::notFoundText()));
}

TEST_F(BuiltInRunnerTest, CancelStopsTheProgram)
{
    qputenv("FAKE_SEPARATE_MODE", "hang");
    auto engine = harness.makeEngine();
    engine->setEngineKind(SeparationEngineKind::builtIn);
    const QString pidFile = argsFile() + QStringLiteral(".pid");
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFile::exists(pidFile)) {
            poll.stop();
            engine->cancel();
        }
    });
    poll.start(20);
    EXPECT_TRUE(await(engine->run(harness.request({QStringLiteral("vocals")}))).isEmpty());
    EXPECT_EQ(engine->stage(), SeparationStage::cancelled());
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toInt());
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0) << "the program is still running";
}

} // namespace
