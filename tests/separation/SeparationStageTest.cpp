// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/SeparationStage.h"
#include "separation/EngineLog.h"
#include "separation/SeparationEngine.h"

#include "EngineHarness.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Rule lengths in characters: 25 follow the FAILED heading and 36 close a failed banner, as the
// cases below expect.
const QString kRule25 = QString(25, QChar(0x2500));
const QString kRule36 = QString(36, QChar(0x2500));

} // namespace

TEST(SeparationStage, BannersForEveryKind)
{
    // Each case pairs a stage with the exact lines its banner must give; idle gives no line at
    // all, and the lines are compared whole, spacing included.
    struct Case
    {
        SeparationStage stage;
        QStringList banner;
    };
    const QList<QUrl> twoFiles {QUrl::fromLocalFile("/a/vocals.wav"), QUrl::fromLocalFile("/a/other.wav")};
    // Progress is multiplied by 100 and truncated toward zero, not rounded: 0.999 gives 99, -0.015
    // gives -1 rather than -2, and 1e300 saturates at the largest 64-bit integer. A failed stage
    // drops the empty lines of its message, indents each kept line by two spaces and sets them
    // between the two rules.
    const Case cases[] = {
        {SeparationStage::idle(), {}},
        {SeparationStage::checkingBackend(), {"── Checking backend ──"}},
        {SeparationStage::loadingModel("htdemucs"), {"── Loading: htdemucs ──"}},
        {SeparationStage::processingAudio(0.28), {"   progress: 28%"}},
        {SeparationStage::processingAudio(0.999), {"   progress: 99%"}},
        {SeparationStage::processingAudio(0.0), {"   progress: 0%"}},
        {SeparationStage::processingAudio(1.0), {"   progress: 100%"}},
        {SeparationStage::processingAudio(-0.015), {"   progress: -1%"}},
        {SeparationStage::processingAudio(1e300), {"   progress: 9223372036854775807%"}},
        {SeparationStage::savingFiles(), {"── Saving stem files ──"}},
        {SeparationStage::buildingOther(), {"── Building 'other' track ──"}},
        {SeparationStage::complete(twoFiles), {"✓ Done — 2 stem(s)"}},
        {SeparationStage::complete({}), {"✓ Done — 0 stem(s)"}},
        {SeparationStage::failed("Boom\n\nsecond line\n"),
            {"✗ FAILED " + kRule25, "  Boom", "  second line", kRule36}},
        {SeparationStage::cancelled(), {"✗ Cancelled"}},
    };
    // The first expected line is streamed with a failure so that the failing case can be told
    // apart.
    for (const Case& c : cases)
        EXPECT_EQ(c.stage.bannerLines(), c.banner) << c.banner.value(0).toStdString();
}

TEST(SeparationStage, FailedBannerShowsFirstTwentyNonEmptyLines)
{
    QStringList lines;
    // Thirty numbered lines, each followed by an empty one, make sixty lines, half of them empty.
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("line %1").arg(i) << QString();
    const QStringList banner = SeparationStage::failed(lines.join('\n')).bannerLines();
    ASSERT_EQ(banner.size(), 22);
    EXPECT_EQ(banner.at(1), "  line 1");
    EXPECT_EQ(banner.at(20), "  line 20");
    EXPECT_EQ(banner.last(), kRule36);
}

TEST(SeparationStage, EqualityComparesKindAndPayload)
{
    const QUrl a = QUrl::fromLocalFile("/a.wav");
    EXPECT_EQ(SeparationStage(), SeparationStage::idle());
    EXPECT_EQ(SeparationStage::loadingModel("x"), SeparationStage::loadingModel("x"));
    EXPECT_NE(SeparationStage::loadingModel("x"), SeparationStage::loadingModel("y"));
    EXPECT_NE(SeparationStage::loadingModel("x"), SeparationStage::failed("x"));
    EXPECT_EQ(SeparationStage::processingAudio(0.5), SeparationStage::processingAudio(0.5));
    // Progress is compared exactly, with no tolerance: a difference of 1e-7 already makes two
    // stages unequal.
    EXPECT_NE(SeparationStage::processingAudio(0.5), SeparationStage::processingAudio(0.5000001));
    // Kind counts as well as payload, so zero progress is not idle, and an empty complete is not
    // cancelled.
    EXPECT_NE(SeparationStage::processingAudio(0.0), SeparationStage::idle());
    EXPECT_EQ(SeparationStage::complete({a}), SeparationStage::complete({a}));
    // The file list is compared in full, duplicates included, so one file and the same file twice
    // differ.
    EXPECT_NE(SeparationStage::complete({a}), SeparationStage::complete({a, a}));
    EXPECT_NE(SeparationStage::complete({}), SeparationStage::cancelled());
}

TEST(SeparationEngineState, EveryStageAssignmentLogsButOnlyChangesNotify)
{
    EngineHarness harness;
    auto engine = harness.makeEngine();
    QSignalSpy stageChanged(engine.get(), &SeparationEngine::stageChanged);

    // A fresh engine is already idle, and idle's banner is empty, so this assignment neither logs
    // nor notifies.
    engine->setStage(SeparationStage::idle());
    EXPECT_EQ(engine->logSize(), 0);
    EXPECT_EQ(stageChanged.count(), 0);

    // Two pairs of equal assignments: each assignment logs its banner, but stageChanged fires only
    // on the first of each pair, which gives a count of 2.
    engine->setStage(SeparationStage::cancelled());
    engine->setStage(SeparationStage::cancelled());
    engine->setStage(SeparationStage::processingAudio(0.5));
    engine->setStage(SeparationStage::processingAudio(0.5));
    EXPECT_EQ(withoutTimes(engine->logMessages()),
        QStringList({"✗ Cancelled", "✗ Cancelled", "   progress: 50%", "   progress: 50%"}));
    EXPECT_EQ(stageChanged.count(), 2);
    EXPECT_EQ(engine->stage(), SeparationStage::processingAudio(0.5));
}

TEST(SeparationEngineState, OverridePathForgetsTheRememberedInterpreter)
{
    EngineHarness harness;
    auto engine = harness.makeEngine();
    engine->setCachedPythonPath(QStringLiteral("/usr/bin/python3"));
    // Setting any override, even an empty one, drops the cached interpreter; an empty string
    // leaves no override at all.
    engine->setPythonOverridePath(QString());
    EXPECT_FALSE(engine->pythonOverridePath().has_value());
    EXPECT_FALSE(engine->cachedPythonPath().has_value());

    engine->setCachedPythonPath(QStringLiteral("/usr/bin/python3"));
    engine->setPythonOverridePath(QStringLiteral("/opt/py/bin/python3"));
    EXPECT_EQ(engine->pythonOverridePath(), QStringLiteral("/opt/py/bin/python3"));
    EXPECT_FALSE(engine->cachedPythonPath().has_value());
}

TEST(EngineLog, KeepsTheNewest500Entries)
{
    EngineLog log(QLocale(QLocale::English, QLocale::UnitedStates));
    // 501 appends against a cap of 500 evict only the oldest, so "entry 1" is gone and the order
    // stays oldest first.
    for (int i = 1; i <= 501; ++i)
        log.append(QStringLiteral("entry %1").arg(i));
    ASSERT_EQ(log.size(), 500);
    const QStringList entries = withoutTimes(log.entries());
    EXPECT_EQ(entries.first(), "entry 2");
    EXPECT_EQ(entries.last(), "entry 501");

    log.clear();
    EXPECT_TRUE(log.isEmpty());
}

TEST(EngineLog, EntriesCarryTheLocalTimeWithSeconds)
{
    struct Case
    {
        QLocale locale;
        const char* pattern;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), R"(^\[\d{1,2}:\d{2}:\d{2}\s(AM|PM)\] hello$)"},
        {QLocale(QLocale::German, QLocale::Germany), R"(^\[\d{2}:\d{2}:\d{2}\] hello$)"},
        {QLocale(QLocale::French, QLocale::France), R"(^\[\d{2}:\d{2}:\d{2}\] hello$)"},
        // Spain's long format frames the zone in brackets, "H:mm:ss (t)": no "()" may remain.
        {QLocale(QLocale::Spanish, QLocale::Spain), R"(^\[\d{1,2}:\d{2}:\d{2}\] hello$)"},
        {QLocale::c(), R"(^\[\d{2}:\d{2}:\d{2}\] hello$)"},
    };
    for (const Case& c : cases) {
        EngineLog log(c.locale);
        // append returns the stamped entry, "[time] text", in the log's locale; the US locale
        // keeps a 12-hour clock with its marker, and the others use 24 hours.
        const QString entry = log.append(QStringLiteral("hello"));
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.pattern)).match(entry).hasMatch())
            << entry.toStdString();
    }
}

TEST(EngineLog, TheMediumFormatDropsTheZoneAndWhatFramedIt)
{
    // Spain's long format "H:mm:ss (t)" loses the zone together with its brackets and the space
    // before them, leaving "H:mm:ss".
    EXPECT_EQ(
        EngineLog::mediumTimeFormat(QLocale(QLocale::Spanish, QLocale::Spain)), QStringLiteral("H:mm:ss"));
    EXPECT_EQ(
        EngineLog::mediumTimeFormat(QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("HH:mm:ss"));
    EXPECT_EQ(EngineLog::mediumTimeFormat(QLocale::c()), QStringLiteral("HH:mm:ss"));
    // A 12-hour clock keeps its AM/PM marker.
    EXPECT_EQ(EngineLog::mediumTimeFormat(QLocale(QLocale::English, QLocale::UnitedStates)),
        QStringLiteral("h:mm:ss AP"));
}

TEST(SeparationEngineState, LogSignalsFollowAppendsAndClears)
{
    EngineHarness harness;
    auto engine = harness.makeEngine();
    QSignalSpy appended(engine.get(), &SeparationEngine::logAppended);
    QSignalSpy changed(engine.get(), &SeparationEngine::logMessagesChanged);
    engine->appendLog(QStringLiteral("one"));
    engine->appendLog(QStringLiteral("two"));
    ASSERT_EQ(appended.count(), 2);
    // logAppended carries the entry as it is stored, stamp included, so it equals the last of
    // logMessages.
    EXPECT_EQ(appended.at(1).at(0).toString(), engine->logMessages().last());
    engine->clearLog();
    EXPECT_EQ(engine->logSize(), 0);
    // logMessagesChanged fires once for each append and once for the clear: 2 + 1 = 3.
    EXPECT_EQ(changed.count(), 3);
}
