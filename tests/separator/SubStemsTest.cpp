// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/SubStems.h"
#include "WavFiles.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Case
{
    const char* kind;
    const char* ids;
    std::vector<std::string> expected;
    StemFormat format = StemFormat::wav16;
};

class SubStemsTest : public ::testing::TestWithParam<Case>
{
};

// Our derivation against the script's functions on the same 16-bit stem: every sample within
// 1 LSB (2 at 24 bits, where the two round full scale differently), the same files in the same
// order and format. An odd length exercises the FFT's unpaired bin.
TEST_P(SubStemsTest, EqualsTheScriptsRules)
{
    // Each case runs both splitters' counterparts on one shared stereo stem written fresh into a
    // temporary folder, so no case depends on another's files.
    const Case& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string stem = dir.filePath(QStringLiteral("stem.wav")).toStdString();
    WavFiles::write(stem, 44100, 2, 57331, [](std::int64_t i, int ch) { return WavFiles::music(i, ch); });
    QDir(dir.path()).mkdir(QStringLiteral("ours"));
    QDir(dir.path()).mkdir(QStringLiteral("script"));
    const std::string ours = dir.filePath(QStringLiteral("ours")).toStdString();

    // The ids become a set: the order they are requested in is lost, so the order in which files
    // are announced comes from the splitter alone. That is why the case asking for "toms,kick"
    // expects kick before toms.
    std::set<std::string> wanted;
    for (const QString& id : QString::fromLatin1(c.ids).split(QLatin1Char(',')))
        wanted.insert(id.toStdString());
    const std::string extension = StemFormats::fileExtension(c.format).toStdString();
    std::vector<std::string> announced;
    // Records each announced id in call order and checks that every announced path is the id plus
    // the format's extension inside the "ours" folder.
    const auto announce = [&](const std::string& id, const std::string& path) {
        announced.push_back(id);
        EXPECT_EQ(path, ours + "/" + id + extension);
    };
    // A kind of "vocals" picks the vocal split; any other kind falls through to the drum split.
    const int made = std::string(c.kind) == "vocals"
        ? SubStems::splitVocals(stem, wanted, ours, c.format, announce)
        : SubStems::splitDrums(stem, wanted, ours, c.format, announce);
    EXPECT_EQ(made, int(c.expected.size()));
    EXPECT_EQ(announced, c.expected);

    QProcess python;
    // The script gets the same stem, kind, comma-separated ids and raw format value, but writes
    // into the separate "script" folder, so the two outputs can be compared file by file.
    python.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(VELA_SEPARATOR_TESTS "/script_substems.py"), QStringLiteral(VELA_SCRIPT_DIR),
            QString::fromLatin1(c.kind), QString::fromStdString(stem), dir.filePath(QStringLiteral("script")),
            QString::fromLatin1(c.ids), StemFormats::rawValue(c.format)});
    // Two minutes is allowed. Since this is an ASSERT, a script that never finishes ends the test
    // here instead of comparing missing files.
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    const int bits = StemFormats::bitDepth(c.format);
    const int container = c.format == StemFormat::flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV;
    // One least significant bit on the float scale: 16 bits gives 1/32768 and 24 bits gives
    // 1/8388608.
    const double step = 1.0 / double(1 << (bits - 1));
    for (const std::string& id : c.expected) {
        const auto mine = WavFiles::readFloat(ours + "/" + id + extension);
        const auto theirs
            = WavFiles::readFloat(dir.filePath(QStringLiteral("script/")).toStdString() + id + extension);
        // Checks both the container (FLAC or WAV) and the sample width, so a right-sounding file
        // in the wrong format still fails.
        EXPECT_EQ(mine.info.format, container | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24)) << id;
        EXPECT_EQ(mine.info.frames, 57331) << id;
        ASSERT_EQ(mine.data.size(), theirs.data.size()) << id;
        double worst = 0;
        for (std::size_t i = 0; i < mine.data.size(); ++i)
            worst = std::max(worst, std::abs(double(mine.data[i]) - double(theirs.data[i])));
        EXPECT_LE(worst, (bits == 16 ? 1.0 : 2.0) * step) << id;
    }
    // Nothing but the finished files is left.
    EXPECT_EQ(QDir(QString::fromStdString(ours)).entryList(QDir::Files | QDir::Hidden).size(),
        qsizetype(c.expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Rules, SubStemsTest,
    ::testing::Values(
        Case {"vocals", "lead_vocals,bg_vocals,vocal_fx", {"lead_vocals", "bg_vocals", "vocal_fx"}},
        Case {"vocals", "vocal_fx", {"vocal_fx"}},
        Case {"drums", "kick,snare,toms,cymbals", {"kick", "snare", "toms", "cymbals"}},
        Case {"drums", "toms,kick", {"kick", "toms"}},
        Case {"vocals", "lead_vocals,bg_vocals,vocal_fx", {"lead_vocals", "bg_vocals", "vocal_fx"},
            StemFormat::flac},
        Case {"drums", "kick,snare,toms,cymbals", {"kick", "snare", "toms", "cymbals"}, StemFormat::wav24}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // The name joins the kind, the case's index and the format's raw value, so the drum case
        // at index 3 starts with "drums3".
        return std::string(info.param.kind) + std::to_string(info.index)
            + StemFormats::rawValue(info.param.format).toStdString();
    });

// The expectations below pin the shape: full gain from 20 to 200, a taper below 20 that is
// half-way at 15 and zero by 9.99, a taper above 200 that is half-way at 250 and zero past 300,
// and a fourth argument that cuts the top off.
TEST(BandGainTest, RaisedCosineEdges)
{
    // Inside the band, the half-way points of both tapers, and beyond them.
    EXPECT_DOUBLE_EQ(SubStems::bandGain(100, 20, 200, 300), 1.0);
    EXPECT_NEAR(SubStems::bandGain(15, 20, 200, 300), 0.5, 1e-12);
    EXPECT_NEAR(SubStems::bandGain(250, 20, 200, 300), 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(SubStems::bandGain(9.99, 20, 200, 300), 0.0);
    EXPECT_DOUBLE_EQ(SubStems::bandGain(300.01, 20, 200, 300), 0.0);
    // The top edge stops at the highest frequency there is.
    EXPECT_DOUBLE_EQ(SubStems::bandGain(290, 20, 200, 280), 0.0);
}

} // namespace
