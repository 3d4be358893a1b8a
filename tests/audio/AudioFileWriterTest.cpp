// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioFileWriter.h"
#include "AudioTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace AudioTestSupport;

namespace {
// Lists every entry of the folder, hidden and system ones included, so a leftover temporary file
// counts even if its name starts with a dot; "." and ".." are left out.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
} // namespace

TEST(AudioFileWriter, WritesEachContainerAndDepthRoundedAndClipped)
{
    // One container and bit depth per case; step is one PCM code as a fraction of full scale,
    // 1/2^23 at 24 bits and 1/2^15 at 16 bits, so the expected values follow the depth.
    struct Case
    {
        const char* name;
        AudioFileWriter::Container container;
        AudioFileWriter::Encoding encoding;
        int expectedFormat;
        double step;
    };
    const Case cases[] = {
        {"a.wav", AudioFileWriter::Container::wav, AudioFileWriter::Encoding::pcm24,
            SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608.0},
        {"a.aiff", AudioFileWriter::Container::aiff, AudioFileWriter::Encoding::pcm24,
            SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1.0 / 8388608.0},
        {"a.flac", AudioFileWriter::Container::flac, AudioFileWriter::Encoding::pcm24,
            SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608.0},
        {"b.wav", AudioFileWriter::Container::wav, AudioFileWriter::Encoding::pcm16,
            SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768.0},
        {"b.flac", AudioFileWriter::Container::flac, AudioFileWriter::Encoding::pcm16,
            SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768.0},
    };
    // Beyond full scale clips (never wraps), a value 0.6 steps above a step rounds up, NaN is 0.
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four interleaved stereo frames: clipping in both directions, values 7.6 steps from zero,
        // NaN and silence.
        const float input[]
            = {0.25f, -0.5f, 1.5f, -3.0f, float(7.6 * c.step), float(-7.6 * c.step), NAN, 0.0f};
        // 1.5 comes back as 1 − step because the largest positive code is one step under full
        // scale (8388607/8388608 at 24 bits), while −3.0 reaches −1.0 exactly; ±7.6 steps come
        // back as ±8.
        const double expected[] = {0.25, -0.5, 1.0 - c.step, -1.0, 8 * c.step, -8 * c.step, 0.0, 0.0};
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        AudioFileWriter writer;
        // Success is an empty optional; any error text fails the assertion.
        ASSERT_EQ(writer.open(path, {c.container, c.encoding, 48000, 2}), std::nullopt);
        // Until commit the samples go to a temporary file, so nothing exists under the destination
        // name yet.
        EXPECT_FALSE(QFile::exists(path)) << "nothing at the destination before commit";
        // write counts frames, not samples: two stereo frames are four floats, so the second call
        // starts at input + 4.
        ASSERT_EQ(writer.write(input, 2), std::nullopt);
        ASSERT_EQ(writer.write(input + 4, 2), std::nullopt);
        ASSERT_EQ(writer.commit(), std::nullopt);

        SF_INFO info {};
        const std::vector<float> samples = readAll(path, &info);
        EXPECT_EQ(info.format, c.expectedFormat);
        EXPECT_EQ(info.samplerate, 48000);
        EXPECT_EQ(info.channels, 2);
        // Four frames of two channels.
        ASSERT_EQ(samples.size(), 8u);
        // The tolerance is far below one step, so each sample must decode to exactly the expected
        // code.
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_NEAR(samples[i], expected[i], 1e-9) << "sample " << i;
    }
    // Only the committed files remain: no temporary file is left beside them.
    EXPECT_EQ(entries(dir.path()).size(), std::size(cases));
}

// The destination is a symbolic link to another file; committing must replace the link itself and
// leave the file it points to untouched.
TEST(AudioFileWriter, ReplacesALinkAtTheDestinationWithoutFollowingIt)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString destination = dir.filePath(QStringLiteral("vocals.wav"));
    ASSERT_TRUE(QFile::link(victim, destination));

    AudioFileWriter writer;
    const float frame[] = {0.5f};
    ASSERT_EQ(writer.open(
                  destination, {AudioFileWriter::Container::wav, AudioFileWriter::Encoding::pcm24, 8000, 1}),
        std::nullopt);
    ASSERT_EQ(writer.write(frame, 1), std::nullopt);
    ASSERT_EQ(writer.commit(), std::nullopt);

    // After commit the destination is a regular file, no longer the link.
    EXPECT_FALSE(QFileInfo(destination).isSymLink());
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
    // 0.5 is an exact 24-bit code, so it reads back unchanged.
    EXPECT_EQ(readAll(destination), std::vector<float> {0.5f});
}

TEST(AudioFileWriter, AbandonedWritesLeaveTheDestinationAsItWas)
{
    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("mix.wav"));
    // 8000 Hz × 0.01 s gives 80 frames of 0.25, the content checked at the end.
    writeConstant(destination, 8000, 0.01, 0.25f);
    const AudioFileWriter::Format format {
        AudioFileWriter::Container::wav, AudioFileWriter::Encoding::pcm24, 8000, 1};
    const float frame[] = {0.5f};

    // The first pass abandons the writer with abort, the second only lets it go out of scope, so
    // its destructor must do the same cleanup.
    for (const bool explicitAbort : {true, false}) {
        SCOPED_TRACE(explicitAbort ? "abort" : "destructor");
        AudioFileWriter writer;
        ASSERT_EQ(writer.open(destination, format), std::nullopt);
        ASSERT_EQ(writer.write(frame, 1), std::nullopt);
        EXPECT_TRUE(QFile::exists(writer.temporaryPath()));
        // While open, the folder holds mix.wav and the writer's temporary file.
        EXPECT_EQ(entries(dir.path()).size(), 2);
        if (explicitAbort) {
            writer.abort();
            EXPECT_FALSE(writer.isOpen());
        }
    }
    // Both passes leave only the old file, with its 80 frames intact.
    EXPECT_EQ(entries(dir.path()), QStringList {QStringLiteral("mix.wav")});
    EXPECT_EQ(readAll(destination), std::vector<float>(80, 0.25f));
}

TEST(AudioFileWriter, ErrorsNameTheFile)
{
    QTemporaryDir dir;
    const AudioFileWriter::Format format {
        AudioFileWriter::Container::wav, AudioFileWriter::Encoding::pcm24, 8000, 1};
    AudioFileWriter writer;
    // A missing parent folder makes open fail at once; the text names only the file, in curly
    // quotes, followed by the system's reason.
    const auto missingFolder = writer.open(dir.filePath(QStringLiteral("gone/mix.wav")), format);
    ASSERT_TRUE(missingFolder.has_value());
    EXPECT_EQ(
        *missingFolder, QStringLiteral("Could not write \u201Cmix.wav\u201D: No such file or directory"));

    // A directory at the destination cannot be replaced by the rename; its temporary file goes.
    const QString folder = dir.filePath(QStringLiteral("taken.wav"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const float frame[] = {0.5f};
    // Open succeeds because writing goes to a temporary file; the clash with the directory shows
    // only when commit renames.
    ASSERT_EQ(writer.open(folder, format), std::nullopt);
    ASSERT_EQ(writer.write(frame, 1), std::nullopt);
    const auto overFolder = writer.commit();
    ASSERT_TRUE(overFolder.has_value());
    // Only the prefix is checked, since the reason after the colon comes from the system.
    EXPECT_TRUE(overFolder->startsWith(QStringLiteral("Could not write \u201Ctaken.wav\u201D: ")))
        << overFolder->toStdString();
    // The failed commit removed its temporary file and left the directory alone.
    EXPECT_EQ(entries(dir.path()), QStringList {QStringLiteral("taken.wav")});
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// The extension picks the container regardless of case, with aif and aiff both giving AIFF; an
// unknown or missing extension gives no container.
TEST(AudioFileWriter, ContainerFollowsTheExtension)
{
    using C = AudioFileWriter::Container;
    EXPECT_EQ(AudioFileWriter::containerForName(QStringLiteral("/a/mix.WAV")), C::wav);
    EXPECT_EQ(AudioFileWriter::containerForName(QStringLiteral("mix.aif")), C::aiff);
    EXPECT_EQ(AudioFileWriter::containerForName(QStringLiteral("mix.Aiff")), C::aiff);
    EXPECT_EQ(AudioFileWriter::containerForName(QStringLiteral("mix.flac")), C::flac);
    EXPECT_EQ(AudioFileWriter::containerForName(QStringLiteral("mix.mp3")), std::nullopt);
    EXPECT_EQ(AudioFileWriter::containerForName(QStringLiteral("mix")), std::nullopt);
}
