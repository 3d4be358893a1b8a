// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/ProtocolReader.h"
#include "separation/BackendMessage.h"
#include "separation/LineSplitter.h"
#include "separation/URLBag.h"

#include "EngineHarness.h"

#include <gtest/gtest.h>

namespace {

// One stdout line and what it must leave behind: the log entries, the engine's stage, and the URLs
// collected in the bag.
struct LineCase
{
    const char* name;
    QByteArray line;
    QStringList log;
    SeparationStage stage;
    QList<QUrl> files;
};

} // namespace

TEST(ProtocolReader, EachMessageMovesStageAndLogAsDocumented)
{
    const QString fail25 = "✗ FAILED " + QString(25, QChar(0x2500));
    const QString rule36 = QString(36, QChar(0x2500));
    // Each case starts from this stage, so an unchanged stage shows the message left it alone.
    const SeparationStage untouched = SeparationStage::checkingBackend();
    // Across the cases, a missing or null optional field takes a default: progress 0, message
    // falls back to the type name, a stage without name keeps the stage. A field of the wrong
    // type, trailing text or non-JSON turns the line into a verbatim log entry, and a line that is
    // not UTF-8 is dropped. Progress 0.28 logs as 28%; an error's text is its message, a blank
    // line, then its detail.
    const LineCase cases[] = {
        {"stage with name", R"({"type":"stage","name":"Loading Demucs","model":"htdemucs_6s"})",
            {"── Loading: Loading Demucs ──", "Stage: Loading Demucs"},
            SeparationStage::loadingModel("Loading Demucs"), {}},
        {"stage without name", R"({"type":"stage","model":"m2"})", {"Stage: "}, untouched, {}},
        {"progress", R"({"type":"progress","progress":0.28})", {"   progress: 28%"},
            SeparationStage::processingAudio(0.28), {}},
        {"progress without value", R"({"type":"progress"})", {"   progress: 0%"},
            SeparationStage::processingAudio(0.0), {}},
        {"progress null", R"({"type":"progress","progress":null})", {"   progress: 0%"},
            SeparationStage::processingAudio(0.0), {}},
        {"stem done", R"({"type":"stem_done","stem":"vocals","path":"/o/vocals.wav"})",
            {"── Saving stem files ──", "Stem ready: vocals"}, SeparationStage::savingFiles(),
            {QUrl::fromLocalFile("/o/vocals.wav")}},
        {"stem done without path", R"({"type":"stem_done","stem":"bass"})",
            {"── Saving stem files ──", "Stem ready: bass"}, SeparationStage::savingFiles(), {}},
        {"stem done without stem", R"({"type":"stem_done","path":"/o/x.wav"})",
            {"── Saving stem files ──", "Stem ready: /o/x.wav"}, SeparationStage::savingFiles(),
            {QUrl::fromLocalFile("/o/x.wav")}},
        {"complete",
            R"({"type":"complete","vader":[{"name":"a","path":"/a"},{"name":"b","path":"/b"}],"output_dir":"/o"})",
            {"Complete. Files: 2"}, untouched, {}},
        {"complete without list", R"({"type":"complete"})", {"Complete. Files: 0"}, untouched, {}},
        {"error with detail", R"({"type":"error","message":"Bad","detail":"Trace\nLine","code":"EXCEPTION"})",
            {fail25, "  Bad", "  Trace", "  Line", rule36}, SeparationStage::failed("Bad\n\nTrace\nLine"),
            {}},
        {"error without message, empty detail", R"({"type":"error","detail":""})",
            {fail25, "  Unknown error", rule36}, SeparationStage::failed("Unknown error"), {}},
        {"backends", R"({"type":"backends","available":["spleeter","demucs"]})",
            {"Backends: spleeter, demucs"}, untouched, {}},
        {"backends without list", R"({"type":"backends"})", {"Backends: none"}, untouched, {}},
        {"log", R"({"type":"log","message":"[demucs-api] Loading"})", {"[demucs-api] Loading"}, untouched,
            {}},
        {"unknown type with message", R"({"type":"hello","message":"hi"})", {"hi"}, untouched, {}},
        {"unknown type without message", R"({"type":"hello"})", {"hello"}, untouched, {}},
        {"log with null message", R"({"type":"log","message":null})", {"log"}, untouched, {}},
        {"unknown keys ignored", R"({"type":"log","message":"m","extra":[1,{"x":2}]})", {"m"}, untouched, {}},
        // Lines that do not decode are logged exactly as written.
        {"start line", R"({"type": "start", "input": "/in/a.mp3", "vader": ["vocals", "other"]})",
            {R"({"type": "start", "input": "/in/a.mp3", "vader": ["vocals", "other"]})"}, untouched, {}},
        {"not json", "Downloading model 12%", {"Downloading model 12%"}, untouched, {}},
        {"no type", R"({"message":"x"})", {R"({"message":"x"})"}, untouched, {}},
        {"type not a string", R"({"type":3})", {R"({"type":3})"}, untouched, {}},
        {"array", R"(["type"])", {R"(["type"])"}, untouched, {}},
        {"progress as text", R"({"type":"progress","progress":"0.5"})",
            {R"({"type":"progress","progress":"0.5"})"}, untouched, {}},
        {"stem missing path", R"({"type":"complete","vader":[{"name":"a"}]})",
            {R"({"type":"complete","vader":[{"name":"a"}]})"}, untouched, {}},
        {"stem not an object", R"({"type":"complete","vader":["a"]})",
            {R"({"type":"complete","vader":["a"]})"}, untouched, {}},
        {"available not strings", R"({"type":"backends","available":[1]})",
            {R"({"type":"backends","available":[1]})"}, untouched, {}},
        {"path not a string", R"({"type":"stem_done","stem":"a","path":7})",
            {R"({"type":"stem_done","stem":"a","path":7})"}, untouched, {}},
        {"trailing garbage", R"({"type":"log","message":"a"} x)", {R"({"type":"log","message":"a"} x)"},
            untouched, {}},
        {"not UTF-8", "{\"type\":\"log\",\"message\":\"caf\xe9\"}", {}, untouched, {}},
    };
    for (const LineCase& c : cases) {
        EngineHarness harness;
        auto engine = harness.makeEngine();
        engine->setStage(untouched);
        // Clears what the engine may have logged on its own, so that only this line's entries are
        // compared.
        engine->clearLog();
        auto bag = std::make_shared<URLBag>();
        ProtocolReader reader(*engine, bag);
        // A newline is appended because the reader hands on only finished lines.
        reader.readStandardOutput(c.line + '\n');
        EXPECT_EQ(withoutTimes(engine->logMessages()), c.log) << c.name;
        EXPECT_EQ(engine->stage(), c.stage) << c.name;
        EXPECT_EQ(bag->snapshot(), c.files) << c.name;
    }
}

// A stage message without a name still changes the current model but keeps the processing stage
// and the progress value that were set before it.
TEST(ProtocolReader, StageAndProgressMessagesUpdateModelAndProgress)
{
    EngineHarness harness;
    auto engine = harness.makeEngine();
    ProtocolReader reader(*engine, std::make_shared<URLBag>());
    reader.readStandardOutput(R"({"type":"stage","name":"Loading Spleeter","model":"spleeter:2stems"})"
                              "\n"
                              R"({"type":"progress","progress":0.5})"
                              "\n"
                              R"({"type":"stage","model":"other-model"})"
                              "\n");
    EXPECT_EQ(engine->currentModel(), "other-model");
    EXPECT_EQ(engine->progressValue(), 0.5);
    EXPECT_EQ(engine->stage(), SeparationStage::processingAudio(0.5));
}

TEST(ProtocolReader, LinesSplitAcrossReadsArriveWhole)
{
    // The stream holds multi-byte characters, one empty line, which leaves no log entry, and a
    // last line without a line feed.
    const QByteArray stream = "{\"type\":\"log\",\"message\":\"Séparation ✓\"}\n"
                              "plain\n\n"
                              "{\"type\":\"stem_done\",\"stem\":\"vocals\",\"path\":\"/o/v.wav\"}\n"
                              "{\"type\":\"log\",\"message\":\"last, no line feed\"}";
    const QStringList expected {
        "Séparation ✓", "plain", "── Saving stem files ──", "Stem ready: vocals", "last, no line feed"};
    // Every chunk size from one byte up cuts the lines (and the multi-byte characters) differently.
    for (qsizetype size : {1, 2, 3, 5, 7, 16, 41, 4096}) {
        EngineHarness harness;
        auto engine = harness.makeEngine();
        ProtocolReader reader(*engine, std::make_shared<URLBag>());
        for (qsizetype at = 0; at < stream.size(); at += size)
            reader.readStandardOutput(stream.mid(at, size));
        // finish() releases the unterminated last line, which no read would otherwise hand on.
        reader.finish();
        EXPECT_EQ(withoutTimes(engine->logMessages()), expected) << "chunk size " << size;
    }
}

// Each standard-error chunk becomes one "[stderr] " entry, trimmed at both ends with inner line
// breaks kept. An empty chunk adds nothing, a chunk that is not UTF-8 is dropped, and an
// incomplete trailing character is held back and joined to the next chunk.
TEST(ProtocolReader, StandardErrorChunksBecomeOneEntryEach)
{
    struct Case
    {
        const char* name;
        QList<QByteArray> chunks;
        QStringList log;
    };
    const Case cases[] = {
        {"trimmed, lines kept together", {"  Traceback:\n  line 2\n\n"}, {"[stderr] Traceback:\n  line 2"}},
        {"only white space", {" \n\t \n"}, {"[stderr] "}},
        {"empty", {""}, {}},
        {"not UTF-8", {"bad \xff byte\n", "next\n"}, {"[stderr] next"}},
        {"character cut between reads", {"caf\xc3", "\xa9 ok\n"}, {"[stderr] caf", "[stderr] é ok"}},
    };
    for (const Case& c : cases) {
        EngineHarness harness;
        auto engine = harness.makeEngine();
        ProtocolReader reader(*engine, std::make_shared<URLBag>());
        for (const QByteArray& chunk : c.chunks)
            reader.readStandardError(chunk);
        reader.finish();
        EXPECT_EQ(withoutTimes(engine->logMessages()), c.log) << c.name;
    }
}

// Once the engine is destroyed, reads must neither touch it nor add files to the bag.
TEST(ProtocolReader, DoesNothingOnceTheEngineIsGone)
{
    EngineHarness harness;
    auto engine = harness.makeEngine();
    auto bag = std::make_shared<URLBag>();
    ProtocolReader reader(*engine, bag);
    engine.reset();
    reader.readStandardOutput(R"({"type":"stem_done","stem":"a","path":"/a.wav"})"
                              "\n");
    reader.readStandardError("late\n");
    EXPECT_TRUE(bag->snapshot().isEmpty());
}

TEST(LineSplitter, HoldsBackPartialLinesAndHandsOutOverlongOnes)
{
    LineSplitter splitter;
    // The unfinished "b" is held back for the next feed.
    EXPECT_EQ(splitter.feed("a\nb"), QList<QByteArray>({"a"}));
    // The held "b" joins "c"; empty lines produce nothing, and "d" is held.
    EXPECT_EQ(splitter.feed("c\n\n\nd"), QList<QByteArray>({"bc"}));
    EXPECT_EQ(splitter.finish(), QList<QByteArray>({"d"}));
    // A second finish() finds nothing held.
    EXPECT_TRUE(splitter.finish().isEmpty());

    // A child that never ends its line cannot make the reader hold more than the limit; a
    // character cut at the limit stays whole in what follows.
    QByteArray overlong(LineSplitter::kMaxLineBytes, 'x');
    overlong.append("\xc3");
    // The buffer reaches the limit, so exactly kMaxLineBytes bytes go out as a line. The trailing
    // lead byte stays held and joins its continuation byte from the next feed.
    const QList<QByteArray> lines = splitter.feed(overlong);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first().size(), LineSplitter::kMaxLineBytes);
    EXPECT_EQ(splitter.feed("\xa9\n"), QList<QByteArray>({"\xc3\xa9"}));
}

// A stem_frames message becomes a stemFramesWritten signal only if its path lies inside the folder
// given to acceptFilesOnlyIn, frames is a whole number from 0 up to total, and partial is present.
// A path outside is logged as ignored, frames as text is logged verbatim, and other rejects vanish
// silently.
TEST(ProtocolReader, StemFramesReachTheEngineOnlyWhenWholeAndInsideTheRunFolder)
{
    EngineHarness harness;
    const QString folder = harness.path(QStringLiteral("out"));
    // Builds a stem_frames line for vocals.wav in the run folder. frames and total are spliced in
    // raw, so a case can pass a fractional, negative or quoted value.
    const auto line = [&](const QString& partial, const QString& frames, const QString& total) {
        return QStringLiteral(R"({"type":"stem_frames","stem":"vocals","path":"%1/vocals.wav",)"
                              R"("partial":"%2","frames":%3,"total":%4})")
            .arg(folder, partial, frames, total)
            .toUtf8();
    };
    // The partial file lies inside the run folder, so only the numbers decide whether a case
    // passes.
    const QString inside = folder + QStringLiteral("/.vocals.wav.x.part");
    struct Case
    {
        const char* name;
        QByteArray line;
        bool passed;
        QStringList log;
    };
    const Case cases[] = {
        {"whole", line(inside, "8192", "441000"), true, {}},
        {"all written", line(inside, "441000", "441000"), true, {}},
        {"outside", line(harness.path(QStringLiteral("elsewhere.wav")), "1", "2"), false,
            {QStringLiteral("Ignored a stem outside the output folder: ")
                + harness.path(QStringLiteral("elsewhere.wav"))}},
        {"more than the total", line(inside, "3", "2"), false, {}},
        {"negative", line(inside, "-1", "2"), false, {}},
        {"fractional", line(inside, "1.5", "2"), false, {}},
        {"frames as text", line(inside, "\"1\"", "2"), false,
            {QString::fromUtf8(line(inside, "\"1\"", "2"))}},
        {"no partial",
            QStringLiteral(R"({"type":"stem_frames","stem":"v","path":"%1/v.wav","frames":1,"total":2})")
                .arg(folder)
                .toUtf8(),
            false, {}},
    };
    for (const Case& c : cases) {
        // A fresh engine per case inside one shared harness, so the run folder stays the same
        // throughout.
        auto engine = harness.makeEngine();
        engine->clearLog();
        QList<StemFrames> seen;
        QObject::connect(engine.get(), &SeparationEngine::stemFramesWritten,
            [&seen](const StemFrames& frames) { seen.append(frames); });
        ProtocolReader reader(*engine, std::make_shared<URLBag>());
        reader.acceptFilesOnlyIn(folder);
        reader.readStandardOutput(c.line + '\n');
        // Sent after every piece of every stem: never a log line of its own, nor a stage.
        EXPECT_EQ(withoutTimes(engine->logMessages()), c.log) << c.name;
        ASSERT_EQ(seen.size(), c.passed ? 1 : 0) << c.name;
        if (c.passed) {
            EXPECT_EQ(seen[0].stem, QStringLiteral("vocals"));
            EXPECT_EQ(seen[0].path, folder + QStringLiteral("/vocals.wav"));
            EXPECT_EQ(seen[0].partial, inside);
            // The emitted frames keep the values from the line; 441000 is the total common to both
            // passing cases.
            EXPECT_EQ(seen[0].total, 441000);
        }
    }
}
