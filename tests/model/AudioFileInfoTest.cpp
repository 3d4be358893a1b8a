// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/AudioFileInfo.h"

#include "audio/FfmpegInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sndfile.h>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
}

namespace {

// Writes a short tone with libsndfile; returns false when the format is not supported.
bool writeTone(const QString& path, int format, int rate, int channels, int frames)
{
    // The info struct starts zeroed; in write mode sf_open takes the rate, channel count and
    // format from it and returns null when the combination is unsupported.
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // The buffer is interleaved, frames times channels, and every channel carries the same 440 Hz
    // sine at 0.25 amplitude.
    std::vector<float> samples(std::size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            samples[std::size_t(i) * channels + c] = 0.25f * std::sin(2.0 * M_PI * 440.0 * i / rate);
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return true;
}

} // namespace

// The name is the file name without its last suffix ("take.1.wav" gives "take.1"), and the format
// keeps the suffix's case ("MP3"). Because none of these files exist, each gets the defaults of 0
// s, 44100 Hz and 2 channels.
TEST(AudioFileInfo, NameAndFormatFromThePath)
{
    struct Case
    {
        const char* path;
        const char* name;
        const char* format;
    };
    const Case cases[] = {
        {"/m/take.1.wav", "take.1", "wav"},
        {"/m/My Song.flac", "My Song", "flac"},
        {"/m/X.MP3", "X", "MP3"},
        {"/m/noextension", "noextension", ""},
    };
    for (const Case& c : cases) {
        const AudioFileInfo info = AudioFileInfo::probe(QUrl::fromLocalFile(c.path));
        EXPECT_EQ(info.name, QString::fromUtf8(c.name));
        EXPECT_EQ(info.format, QString::fromUtf8(c.format));
        // Missing files are adopted with the defaults.
        EXPECT_DOUBLE_EQ(info.durationSeconds, 0.0);
        EXPECT_DOUBLE_EQ(info.sampleRateHz, 44100.0);
        EXPECT_EQ(info.channelCount, 2);
    }
}

TEST(AudioFileInfo, ProbesEveryFormatThroughSpacesAndAccents)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The space and accents in the folder name check that paths reach both decoders with their
    // encoding intact.
    const QString folder = dir.filePath(QString::fromUtf8("Mes chansons été"));
    ASSERT_TRUE(QDir().mkpath(folder));

    struct Case
    {
        const char* file;
        int format; // 0: made with the ffmpeg program
        int rate;
        int channels;
        double seconds;
        // Lossless cases must match within 1e-9 s; the Vorbis and AAC cases are allowed 50 and 60
        // ms.
        double tolerance;
    };
    const Case cases[] = {
        {"tone wav.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 1.5, 1e-9},
        {"tone aiff.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100, 2, 1.0, 1e-9},
        {"six channels.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 6, 0.5, 1e-9},
        {"tone flac.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 6, 2.0, 1e-9},
        {"tone ogg.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 1.0, 0.05},
        {"chanson à l’aube.m4a", 0, 44100, 2, 1.0, 0.06},
    };
    for (const Case& c : cases) {
        const QString path = folder + '/' + QString::fromUtf8(c.file);
        if (c.format) {
            // Frames are seconds times rate; for example 1.5 × 48000 gives 72000 frames for the
            // WAV case.
            ASSERT_TRUE(writeTone(path, c.format, c.rate, c.channels, int(c.seconds * c.rate))) << c.file;
        } else {
            // AAC comes from the ffmpeg program's lavfi sine source, so ffmpeg must be on the
            // PATH; "-ac" turns the sine into the requested channel count.
            const int status = QProcess::execute("ffmpeg",
                {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(c.rate).arg(c.seconds),
                    "-ac", QString::number(c.channels), "-c:a", "aac", path});
            ASSERT_EQ(status, 0) << "ffmpeg could not make " << c.file;
        }
        const AudioFileInfo info = AudioFileInfo::probe(QUrl::fromLocalFile(path));
        EXPECT_DOUBLE_EQ(info.sampleRateHz, c.rate) << c.file;
        EXPECT_EQ(info.channelCount, c.channels) << c.file;
        EXPECT_NEAR(info.durationSeconds, c.seconds, c.tolerance) << c.file;
    }
}

// No "-ac" is passed, so the sine source's single channel is what the probe must report, at the
// 32000 Hz set in the source.
TEST(AudioFileInfo, MP3IsDecodedByLibsndfileOrFFmpeg)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("beat.mp3");
    ASSERT_EQ(QProcess::execute("ffmpeg",
                  {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "sine=frequency=220:sample_rate=32000:duration=2", "-c:a", "libmp3lame", path}),
        0);
    const AudioFileInfo info = AudioFileInfo::probe(QUrl::fromLocalFile(path));
    EXPECT_DOUBLE_EQ(info.sampleRateHz, 32000.0);
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_NEAR(info.durationSeconds, 2.0, 0.1);
}

// Text under an .mp3 name still gets its name and format from the path, while the audio facts fall
// back to the defaults.
TEST(AudioFileInfo, TextDisguisedAsAudioGetsTheDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.mp3");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are not the samples you are looking for\n");
    file.close();
    const AudioFileInfo info = AudioFileInfo::probe(QUrl::fromLocalFile(path));
    EXPECT_EQ(info.name, "notes");
    EXPECT_EQ(info.format, "mp3");
    EXPECT_DOUBLE_EQ(info.durationSeconds, 0.0);
    EXPECT_DOUBLE_EQ(info.sampleRateHz, 44100.0);
    EXPECT_EQ(info.channelCount, 2);
}

// A 1.6 KB MP4 whose damaged box asks FFmpeg for a gigabyte before the file is found short. The
// probe gives up as for any unreadable file, and FFmpeg is held to its bound from then on.
TEST(AudioFileInfo, AnOversizedBoxIsRefusedWithoutAGiantAllocation)
{
    const QString path = QStringLiteral(VELA_TEST_DATA "/audio/oversized-box.m4a");
    ASSERT_TRUE(QFileInfo::exists(path));
    const AudioFileInfo info = AudioFileInfo::probe(QUrl::fromLocalFile(path));
    EXPECT_FALSE(info.readable);
    EXPECT_DOUBLE_EQ(info.durationSeconds, 0.0);

    // One byte above FfmpegInput::kLargestAllocation, av_malloc must return null, while 64 MiB (64
    // << 20 bytes) must still succeed, so after the probe the bound lies between the two.
    void* giant = av_malloc(FfmpegInput::kLargestAllocation + 1);
    EXPECT_EQ(giant, nullptr);
    av_free(giant);
    void* large = av_malloc(64u << 20);
    EXPECT_NE(large, nullptr);
    av_free(large);
}

// Durations are shown as m:ss with minutes that never roll into hours (3725 s gives 62:05) and
// seconds cut, not rounded (59.9 gives 0:59). Negative, infinite and NaN values show 0:00.
TEST(AudioFileInfo, Formatters)
{
    const std::pair<double, const char*> durations[] = {
        {0.0, "0:00"},
        {61.5, "1:01"},
        {3725.0, "62:05"},
        {59.9, "0:59"},
        {-3.0, "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {std::nan(""), "0:00"},
    };
    for (const auto& [seconds, expected] : durations) {
        AudioFileInfo info;
        info.durationSeconds = seconds;
        EXPECT_EQ(info.durationText(), expected) << seconds;
    }
    // Below 1000 Hz the rate is shown as whole hertz; from 1000 Hz up it is shown in kHz with one
    // decimal, rounded (22050 gives 22.1 kHz).
    const std::pair<double, const char*> rates[] = {
        {44100, "44.1 kHz"},
        {48000, "48.0 kHz"},
        {22050, "22.1 kHz"},
        {999, "999 Hz"},
        {800, "800 Hz"},
        {1000, "1.0 kHz"},
    };
    for (const auto& [hz, expected] : rates)
        EXPECT_EQ(sampleRateText(hz), expected) << hz;
    // Only a count of 1 reads Mono; every other count, including 0 and 6, reads Stereo.
    EXPECT_EQ(channelText(1), "Mono");
    for (int count : {0, 2, 6})
        EXPECT_EQ(channelText(count), "Stereo");
}
