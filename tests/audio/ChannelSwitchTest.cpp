// SPDX-License-Identifier: GPL-3.0-or-later
// Streams that change their channel layout or rate midway keep the shape announced at open.
#include "AudioTestSupport.h"
#include "audio/FfmpegStemSource.h"
#include "audio/StemFileReader.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace AudioTestSupport;

namespace {

QString fixture(const char* name)
{
    return QDir(QStringLiteral(VELA_TEST_DATA "/audio")).filePath(QString::fromLatin1(name));
}

// The loudest sample of each channel over [from, to) seconds, all samples checked finite.
std::vector<float> peaks(const std::vector<float>& data, int channels, double rate, double from, double to)
{
    std::vector<float> peak(std::size_t(channels), 0.0f);
    const auto frames = std::int64_t(data.size()) / channels;
    for (auto i = std::int64_t(from * rate); i < std::min(frames, std::int64_t(to * rate)); ++i)
        for (int c = 0; c < channels; ++c) {
            const float v = data[std::size_t(i * channels + c)];
            EXPECT_TRUE(std::isfinite(v));
            peak[std::size_t(c)] = std::max(peak[std::size_t(c)], std::abs(v));
        }
    return peak;
}

struct SwitchCase
{
    const char* file;
    int channels; // announced at open
    double rate;
    double firstSeconds; // before the switch
    double seconds; // in all, as ffmpeg decodes it (joined MP3s keep each part's padding)
};

class ChannelSwitchTest : public ::testing::TestWithParam<SwitchCase>
{
};

// Both parts are heard, on the channels announced at open, and nothing is cut at the switch.
TEST_P(ChannelSwitchTest, SourceReadsBothPartsInTheOpeningShape)
{
    const SwitchCase& c = GetParam();
    FfmpegStemSource source(QUrl::fromLocalFile(fixture(c.file)));
    ASSERT_EQ(source.channelCount(), c.channels);
    ASSERT_EQ(source.sampleRate(), c.rate);
    std::vector<float> data;
    std::vector<float> block(4096 * std::size_t(c.channels));
    while (const std::int64_t got = source.read(block.data(), 4096))
        data.insert(data.end(), block.begin(), block.begin() + got * c.channels);
    const double seconds = double(data.size()) / c.channels / c.rate;
    EXPECT_NEAR(seconds, c.seconds, 0.005);
    // Both parts are there; a part in fewer channels is spread over the opening layout.
    const std::vector<float> first = peaks(data, c.channels, c.rate, 0.05, c.firstSeconds - 0.05);
    EXPECT_GT(*std::max_element(first.begin(), first.end()), 0.05f);
    const std::vector<float> second
        = peaks(data, c.channels, c.rate, c.firstSeconds + 0.05, c.seconds - 0.05);
    EXPECT_GT(second[0], 0.05f);
    EXPECT_GT(second[1], 0.05f);
    // A read after the end finds nothing.
    EXPECT_EQ(source.read(block.data(), 4096), 0);

    // A seek into the second part lands there and reads on.
    source.seek(std::int64_t((c.firstSeconds + 0.1) * c.rate));
    EXPECT_EQ(source.read(block.data(), 1000), 1000);
    EXPECT_GT(peaks(block, c.channels, c.rate, 0, 1)[0], 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Files, ChannelSwitchTest,
    ::testing::Values(SwitchCase {"channel-switch.ts", 6, 48000, 0.256, 0.512},
        SwitchCase {"channel-switch.mka", 2, 44100, 0.33, 0.692}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.file).substr(15); });

// Each stem of a stem file whose streams turn mono at half the rate midway comes out as a WAV
// of the opening shape holding both parts.
TEST(ChannelSwitch, StemFileStemsKeepTheirOpeningShape)
{
    QTemporaryDir dir;
    const QList<QUrl> stems
        = StemFileReader::extractStems(QUrl::fromLocalFile(fixture("channel-switch.stem.mp4")), dir.path());
    ASSERT_EQ(stems.size(), 4);
    for (const QUrl& stem : stems) {
        SCOPED_TRACE(stem.fileName().toStdString());
        SF_INFO info {};
        const std::vector<float> data = readAll(stem.toLocalFile(), &info);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.frames, 16151);
        EXPECT_GT(peaks(data, 2, 44100, 0.02, 0.12)[1], 0.05f);
        EXPECT_GT(peaks(data, 2, 44100, 0.18, 0.28)[1], 0.05f);
    }
}

} // namespace
