// SPDX-License-Identifier: GPL-3.0-or-later
// The separator's input path on hostile or unusual files, and what a crash could leave behind.
#include "WavFiles.h"
#include "separator/InputAudio.h"
#include "separator/OutputLeftovers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

std::string fixture(const char* name)
{
    return std::string(VELA_TEST_DATA "/audio/") + name;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// A stream that changes from 5.1 to stereo, or from stereo to mono at half the rate, is read
// whole as 44.1 kHz stereo; the converted copy never has a name in the work folder.
TEST(InputChannelSwitch, ReadsBothPartsAndNamesNoTemporary)
{
    for (const auto& [file, seconds] :
        {std::pair("channel-switch.ts", 0.512), std::pair("channel-switch.mka", 0.692)}) {
        SCOPED_TRACE(file);
        QTemporaryDir work;
        // Looked at when the conversion is written and not yet handed over: a crash there
        // must leave nothing behind.
        QStringList whileConverting {QStringLiteral("(never looked)")};
        InputAudio audio(fixture(file), work.path().toStdString(), [&](const std::string& text) {
            if (text == "[convert] OK")
                whileConverting = entries(work.path());
        });
        EXPECT_TRUE(whileConverting.isEmpty()) << whileConverting.join(' ').toStdString();
        EXPECT_NEAR(double(audio.frames()) / 44100.0, seconds, 0.005);
        std::vector<float> data(std::size_t(audio.frames()) * 2);
        ASSERT_EQ(audio.read(data.data(), audio.frames()), audio.frames());
        for (const float v : data)
            ASSERT_TRUE(std::isfinite(v));
        const auto peak = [&](double from, double to) {
            float loudest = 0;
            for (auto i = std::int64_t(from * 44100); i < std::min(audio.frames(), std::int64_t(to * 44100));
                 ++i)
                loudest = std::max(loudest, std::abs(data[std::size_t(2 * i)]));
            return loudest;
        };
        EXPECT_GT(peak(0.05, seconds / 2 - 0.05), 0.05f);
        EXPECT_GT(peak(seconds / 2 + 0.05, seconds - 0.05), 0.05f);
    }
}

// A file at a rate no recording has is refused with one line before a conversion blows it up
// (2 Hz to 44.1 kHz would be 22050 times its length), whichever reader opens it.
TEST(InputLimits, RefusesAbsurdRatesBeforeConverting)
{
    QTemporaryDir dir;
    struct Case
    {
        int rate;
        int format;
        const char* expected;
    };
    const Case cases[] = {
        {2, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
            "slow.wav has a sample rate of 2 Hz; only 8 kHz to 384 kHz can be read"},
        // Six channels go through FFmpeg, which sees the same rate.
        {655350, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "slow.wav has a sample rate of 655350 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string path = dir.filePath(QStringLiteral("slow.wav")).toStdString();
        WavFiles::write(
            path, c.rate, c.rate == 2 ? 2 : 6, 64000, [](std::int64_t, int) { return 0.1f; }, c.format);
        try {
            InputAudio audio(path, dir.path().toStdString(), [](const std::string&) {});
            ADD_FAILURE() << "read " << audio.frames() << " frames";
        } catch (const InputAudio::Error& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.expected, 0), 0u) << error.what();
        }
    }
}

// Hidden work files of a run killed outright are removed before the next run writes there;
// those of a live process, links and the stems stay.
TEST(OutputLeftovers, RemovesOnlyOrphanedWorkFiles)
{
    QTemporaryDir dir;
    const auto touch = [&](const QString& name) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    // Process ids above the kernel's limit (4194304) never run.
    const QString live = QStringLiteral(".vela-vocals-%1.wav").arg(::getpid());
    for (const QString& name : {QStringLiteral(".vela-input-a1B2c3"),
             QStringLiteral(".vela-drums-999999999.wav"), QStringLiteral(".vela-vocals-999999998.wav"), live,
             QStringLiteral("vocals.wav"), QStringLiteral(".vela-vocals-12x.wav")})
        touch(name);
    ASSERT_TRUE(QFile::link(
        dir.filePath(QStringLiteral("vocals.wav")), dir.filePath(QStringLiteral(".vela-input-link"))));

    EXPECT_EQ(OutputLeftovers::remove(dir.path().toStdString()), 3);
    // Our own process id sorts anywhere among the names, so compare as sorted lists.
    QStringList kept {QStringLiteral(".vela-input-link"), QStringLiteral(".vela-vocals-12x.wav"), live,
        QStringLiteral("vocals.wav")};
    kept.sort();
    QStringList found = entries(dir.path());
    found.sort();
    EXPECT_EQ(found, kept);
}

} // namespace
