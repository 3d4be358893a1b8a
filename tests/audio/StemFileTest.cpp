// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemFile.h"
#include "AudioTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace AudioTestSupport;

// Writes each case with libsndfile, then reads it back twice: once through libsndfile's own float
// conversion (readAll) and once through StemFile::readStemFile. Every frame and channel must then
// match exactly. The expected data is interleaved and the stem's planes are per channel, so this
// also checks how the reader splits the channels.
TEST(StemFile, DecodesEveryFormatToTheSamplesLibsndfileGives)
{
    // 16-bit WAV takes a path of its own (read raw, converted while splitting the channels);
    // it must agree with libsndfile's conversion to the last bit, extremes included.
    struct Case
    {
        const char* name;
        int format;
        int channels;
    };
    const Case cases[] = {
        {"pcm16 stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {"pcm16 mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"pcm24 stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2},
        {"float stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
        {"flac stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2},
    };
    QTemporaryDir dir;
    constexpr long long kFrames = 40000; // more than one read chunk
    for (const Case& c : cases) {
        // Spaces become underscores so the case name can serve as the file name. No extension is
        // given, because the container and codec come from info.format.
        const QString path
            = dir.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        SF_INFO info {};
        info.samplerate = 22050;
        info.channels = c.channels;
        info.format = c.format;
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << c.name;
        std::vector<short> samples(std::size_t(kFrames * c.channels));
        // Every third sample is a full-scale extreme that alternates by parity: i=0 gives -32768,
        // i=3 gives 32767 and i=6 gives -32768. The other samples are noise scaled by 30000. Both
        // ends of the 16-bit range therefore pass through the conversion in every case.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i]
                = short(i % 3 == 0 ? (i % 2 ? 32767 : -32768) : int(noise(7, (long long)i, 0) * 30000.0f));
        sf_writef_short(file, samples.data(), kFrames);
        sf_close(file);

        SF_INFO readInfo {};
        const std::vector<float> expected = readAll(path, &readInfo);
        const DecodedStemPtr stem = StemFile::readStemFile(QUrl::fromLocalFile(path));
        ASSERT_EQ(stem->channelCount(), c.channels) << c.name;
        ASSERT_EQ(stem->frameCount(), kFrames) << c.name;
        EXPECT_EQ(stem->sampleRate(), 22050.0) << c.name;
        for (long long i = 0; i < kFrames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ(stem->plane(ch)[i], expected[std::size_t(i * c.channels + ch)])
                    << c.name << " frame " << i << " channel " << ch;
    }
}
