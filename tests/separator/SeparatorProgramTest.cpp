// SPDX-License-Identifier: GPL-3.0-or-later
// vela-divud-separate end to end on the small fixture model of the neural tests.
#include "WavFiles.h"
#include "separation/BackendMessage.h"
#include "separation/ModelCatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <limits>

namespace {

// VELA_TEST_DATA is a compile-time path; the fixtures of the neural tests live under neural.
const QString kFixtures = QStringLiteral(VELA_TEST_DATA "/neural");
// The fixture mix holds 26460 frames, which is 0.6 s at 44100 Hz.
constexpr std::int64_t kFixtureFrames = 26460;

// The fixture's input (interleaved float32 stereo), repeated `times`, as a float WAV.
std::string writeFixtureInput(const QTemporaryDir& dir, int times)
{
    // The raw bytes are reinterpreted as floats in the host's byte order.
    QFile raw(kFixtures + QStringLiteral("/mix.f32"));
    EXPECT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    const auto* samples = reinterpret_cast<const float*>(bytes.constData());
    const std::string path = dir.filePath(QStringLiteral("song.wav")).toStdString();
    // Frame i takes fixture frame i mod kFixtureFrames, so the fixture repeats times over. Writing
    // float samples keeps the input free of quantisation.
    WavFiles::write(
        path, 44100, 2, kFixtureFrames * times,
        [&](std::int64_t i, int c) { return samples[(i % kFixtureFrames) * 2 + c]; },
        SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    return path;
}

// A run records the exit code, the protocol lines decoded from stdout, and stderr for failure
// messages.
struct ProgramRun
{
    int exitCode = -1;
    std::vector<BackendMessage> messages;
    QString errors;
};

// This runs the separator binary on the small fixture model with one thread and the given stems;
// more is appended after the fixed arguments.
ProgramRun separate(
    const std::string& input, const QString& output, const QString& stems, const QStringList& more = {})
{
    QProcess program;
    program.start(QStringLiteral(VELA_SEPARATE_PATH),
        QStringList {QString::fromStdString(input), QStringLiteral("--output"), output,
            QStringLiteral("--model-file"), kFixtures + QStringLiteral("/small4.th"),
            QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("--stems"), stems}
            + more);
    // The process gets up to five minutes to finish.
    EXPECT_TRUE(program.waitForFinished(300000));
    ProgramRun run;
    run.exitCode = program.exitCode();
    run.errors = QString::fromUtf8(program.readAllStandardError());
    for (const QByteArray& line : program.readAllStandardOutput().split('\n')) {
        // Lines that do not decode, such as blank ones, are dropped silently.
        if (const auto message = BackendMessage::decode(line))
            run.messages.push_back(*message);
    }
    return run;
}

// This returns the stems named by stem_done lines, in the order they were announced.
std::vector<std::string> announced(const ProgramRun& run)
{
    std::vector<std::string> stems;
    for (const BackendMessage& m : run.messages)
        if (m.type == QLatin1String("stem_done"))
            stems.push_back(m.stem->toStdString());
    return stems;
}

TEST(SeparatorProgramTest, SeparatesWithTheFixtureModel)
{
    QTemporaryDir dir;
    const std::string input = writeFixtureInput(dir, 1);
    const QString mixed = dir.filePath(QStringLiteral("mixed"));
    const QString apart = dir.filePath(QStringLiteral("apart"));

    // Every kind of stem is asked for at once: direct sources, other, and sub-stems of both vocals
    // and drums.
    const ProgramRun first = separate(input, mixed, QStringLiteral("vocals,drums,kick,lead_vocals,other"));
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    // The expected order is direct sources first, then other, then the sub-stems. drums is
    // announced because it was asked for too.
    EXPECT_EQ(
        announced(first), (std::vector<std::string> {"drums", "vocals", "other", "lead_vocals", "kick"}));
    EXPECT_EQ(first.messages.back().type, QStringLiteral("complete"));
    // The second run asks for every source directly, so its other holds the other source alone.
    const ProgramRun second = separate(input, apart, QStringLiteral("drums,bass,other,vocals"));
    ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
    // "other" is never a source of its own: it comes last, as the sum of the rest.
    EXPECT_EQ(announced(second), (std::vector<std::string> {"drums", "bass", "vocals", "other"}));

    // "other" of the first run is the sum of the sources it did not ask for.
    const auto other = WavFiles::read16((mixed + QStringLiteral("/other.wav")).toStdString());
    // The first run left bass unasked, so its other should be the second run's bass plus its
    // other.
    const auto bass = WavFiles::read16((apart + QStringLiteral("/bass.wav")).toStdString());
    const auto rest = WavFiles::read16((apart + QStringLiteral("/other.wav")).toStdString());
    ASSERT_EQ(other.frames(), kFixtureFrames);
    ASSERT_EQ(bass.frames(), kFixtureFrames);
    // The sum is compared sample by sample in 16-bit steps; allowing 1 covers rounding in each of
    // the three files.
    int worst = 0;
    for (std::size_t i = 0; i < other.data.size(); ++i)
        worst = std::max(worst, std::abs(int(other.data[i]) - int(bass.data[i]) - int(rest.data[i])));
    EXPECT_LE(worst, 1);

    // The stems are the model's: the reference output of the fixture, to 16 bits.
    QFile reference(kFixtures + QStringLiteral("/small4_apply.f32"));
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
    const QByteArray refBytes = reference.readAll();
    // The reference file is planar: source, then channel, then frame. Vocals is source 3, so its
    // samples sit at (3*2+c)*frames+i.
    const auto* ref = reinterpret_cast<const float*>(refBytes.constData());
    const auto vocals = WavFiles::read16((apart + QStringLiteral("/vocals.wav")).toStdString());
    double signal = 0;
    double difference = 0;
    for (std::int64_t i = 0; i < kFixtureFrames; ++i) {
        for (int c = 0; c < 2; ++c) {
            const double expected = ref[(3 * 2 + c) * kFixtureFrames + i];
            // The 16-bit sample is divided by 32768 to return to the reference's float scale.
            const double ours = vocals.data[std::size_t(i * 2 + c)] / 32768.0;
            signal += expected * expected;
            difference += (expected - ours) * (expected - ours);
        }
    }
    // The energy ratio is converted to dB. Above 30 dB means the difference energy is under a
    // thousandth of the signal's.
    EXPECT_GT(10 * std::log10(signal / difference), 30.0);

    // The sub-stems follow the script's rules on the same stems.
    for (const auto& [kind, stem, ids] :
        {std::tuple {"vocals", "vocals.wav", "lead_vocals"}, std::tuple {"drums", "drums.wav", "kick"}}) {
        // Each sub-stem is compared with the result of running the Python script's rules on the
        // same parent stem.
        const QString scriptOut = dir.filePath(QStringLiteral("script_") + QLatin1String(kind));
        QDir().mkpath(scriptOut);
        QProcess python;
        // This requires python3 at /usr/bin/python3 on the machine running the tests.
        python.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VELA_SEPARATOR_TESTS "/script_substems.py"), QStringLiteral(VELA_SCRIPT_DIR),
                QLatin1String(kind), mixed + QLatin1Char('/') + QLatin1String(stem), scriptOut,
                QLatin1String(ids)});
        ASSERT_TRUE(python.waitForFinished(120000));
        // On a non-zero exit, the script's stderr is printed.
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        const auto mine
            = WavFiles::read16((mixed + QLatin1Char('/') + QLatin1String(ids) + ".wav").toStdString());
        const auto theirs
            = WavFiles::read16((scriptOut + QLatin1Char('/') + QLatin1String(ids) + ".wav").toStdString());
        EXPECT_EQ(mine.frames(), kFixtureFrames) << ids;
        // The sub-stems must match the script's to within one 16-bit step at every sample.
        EXPECT_LE(WavFiles::maxDifference(mine, theirs), 1) << ids;
        EXPECT_GE(WavFiles::maxDifference(mine, theirs), 0) << ids;
    }
}

// A drum model given as a file, run on a drums recording, writes the parts it names: the
// model's own output, as its reference computed it.
TEST(SeparatorProgramTest, AGivenDrumModelWritesItsParts)
{
    QTemporaryDir dir;
    // The whole file is read as floats; a size that is not a multiple of 4 would drop the trailing
    // bytes.
    const auto readFloats = [](const QString& name) {
        QFile file(kFixtures + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto* data = reinterpret_cast<const float*>(bytes.constData());
        return std::vector<float>(data, data + bytes.size() / sizeof(float));
    };
    const std::vector<float> mix = readFloats(QStringLiteral("msst_mix.f32")); // planar stereo
    // The mix is planar stereo, so frames is half the number of floats.
    const std::int64_t frames = std::int64_t(mix.size() / 2);
    const std::string input = dir.filePath(QStringLiteral("drums.wav")).toStdString();
    // Channel c of frame i sits at c*frames+i in the planar mix, and it is written interleaved as
    // a float WAV.
    WavFiles::write(
        input, 44100, 2, frames, [&](std::int64_t i, int c) { return mix[std::size_t(c * frames + i)]; },
        SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const QString output = dir.filePath(QStringLiteral("parts"));
    QProcess program;
    // A checkpoint plus its config is passed, and only parts the model names are asked for.
    program.start(QStringLiteral(VELA_SEPARATE_PATH),
        {QString::fromStdString(input), QStringLiteral("--output"), output, QStringLiteral("--model-file"),
            kFixtures + QStringLiteral("/mdx23c_small_f32.ckpt"), QStringLiteral("--model-config"),
            kFixtures + QStringLiteral("/mdx23c_small.yaml"), QStringLiteral("--threads"),
            QStringLiteral("1"), QStringLiteral("--stems"), QStringLiteral("toms,kick,snare")});
    ASSERT_TRUE(program.waitForFinished(300000));
    // A failure prints stdout, where the protocol lines, including any error line, are written.
    ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardOutput().toStdString();
    std::vector<std::string> done;
    for (const QByteArray& line : program.readAllStandardOutput().split('\n')) {
        const auto message = BackendMessage::decode(line);
        if (message && message->type == QLatin1String("stem_done"))
            done.push_back(message->stem->toStdString());
    }
    // The stems are announced in the order asked, not in the model's kick, snare, toms order.
    EXPECT_EQ(done, (std::vector<std::string> {"toms", "kick", "snare"}));

    // The reference's output: sources (kick, snare, toms) x channels x frames.
    const std::vector<float> reference = readFloats(QStringLiteral("mdx23c_small_mix_apply.f32"));
    // The reference must cover three sources, two channels and every frame.
    ASSERT_EQ(reference.size(), std::size_t(3 * 2 * frames));
    for (const auto& [stem, source] :
        {std::pair {"kick", 0}, std::pair {"snare", 1}, std::pair {"toms", 2}}) {
        const auto written
            = WavFiles::read16((output + QLatin1Char('/') + QLatin1String(stem) + ".wav").toStdString());
        ASSERT_EQ(written.frames(), frames) << stem;
        double signal = 0;
        double difference = 0;
        for (std::int64_t i = 0; i < frames; ++i) {
            for (int c = 0; c < 2; ++c) {
                // Reference source s, channel c is at (s*2+c)*frames+i, the same planar layout as
                // the other fixture.
                const double expected = reference[std::size_t((source * 2 + c) * frames + i)];
                const double ours = written.data[std::size_t(i * 2 + c)] / 32768.0;
                signal += expected * expected;
                difference += (expected - ours) * (expected - ours);
            }
        }
        // Every part must clear the same 30 dB as the vocals check.
        EXPECT_GT(10 * std::log10(signal / difference), 30.0) << stem;
    }
}

// The vocals against the fixture's reference output: the signal-to-difference ratio in dB.
double vocalsAgainstReference(const std::vector<float>& vocals)
{
    // The reference is reopened on each call; it holds four sources, with vocals at index 3.
    QFile reference(kFixtures + QStringLiteral("/small4_apply.f32"));
    EXPECT_TRUE(reference.open(QIODevice::ReadOnly));
    const QByteArray refBytes = reference.readAll();
    const auto* ref = reinterpret_cast<const float*>(refBytes.constData());
    double signal = 0;
    double difference = 0;
    for (std::int64_t i = 0; i < kFixtureFrames; ++i) {
        for (int c = 0; c < 2; ++c) {
            const double expected = ref[(3 * 2 + c) * kFixtureFrames + i];
            // The samples here are already floats in the file's scale, so unlike the 16-bit
            // comparison no division is needed.
            const double ours = vocals[std::size_t(i * 2 + c)];
            signal += expected * expected;
            difference += (expected - ours) * (expected - ours);
        }
    }
    // A zero difference would give infinity, which still passes a greater-than check.
    return 10 * std::log10(signal / difference);
}

TEST(SeparatorProgramTest, Writes24BitWavAndFlacStemsAndSubStems)
{
    QTemporaryDir dir;
    const std::string input = writeFixtureInput(dir, 1);
    struct Case
    {
        const char* format;
        const char* extension;
        int sndfileFormat;
    };
    // Both non-default formats are expected at 24 bits, one as WAV and one as FLAC.
    const Case cases[] = {{"wav24", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"flac", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}};
    for (const Case& c : cases) {
        const QString output = dir.filePath(QLatin1String(c.format));
        const ProgramRun run = separate(input, output, QStringLiteral("vocals,kick,lead_vocals,other"),
            {QStringLiteral("--format"), QLatin1String(c.format)});
        ASSERT_EQ(run.exitCode, 0) << c.format << run.errors.toStdString();
        // The drums kept for kick must not be announced.
        EXPECT_EQ(announced(run), (std::vector<std::string> {"vocals", "other", "lead_vocals", "kick"}))
            << c.format;
        // Only the announced files are left: the drums, kept for the kick alone, are gone.
        QStringList files;
        for (const BackendMessage& m : run.messages) {
            if (m.type != QLatin1String("stem_done"))
                continue;
            const QString path = *m.path;
            // The announced path is the output folder, the stem and the format's extension.
            EXPECT_EQ(path, output + QLatin1Char('/') + *m.stem + QLatin1String(c.extension));
            files.append(QFileInfo(path).fileName());
            const auto stem = WavFiles::readFloat(path.toStdString());
            EXPECT_EQ(stem.info.format, c.sndfileFormat) << path.toStdString();
            EXPECT_EQ(stem.info.frames, kFixtureFrames) << path.toStdString();
            // The low 8 bits must carry signal, so the model output was not stored at 16 bits and
            // padded.
            EXPECT_TRUE(WavFiles::usesMoreThan16Bits(path.toStdString())) << path.toStdString();
        }
        files.sort();
        // The folder holds exactly the announced files; hidden files count, so any partial
        // leftover fails.
        EXPECT_EQ(QDir(output).entryList(QDir::Files | QDir::Hidden, QDir::Name), files) << c.format;
        const auto vocals
            = WavFiles::readFloat((output + QStringLiteral("/vocals") + c.extension).toStdString());
        ASSERT_EQ(vocals.data.size(), std::size_t(kFixtureFrames * 2));
        // The 24-bit stems must clear the same 30 dB as the 16-bit vocals did.
        EXPECT_GT(vocalsAgainstReference(vocals.data), 30.0) << c.format;
    }
}

// The log says which number format the matrix work used; bfloat16 stays close to the reference
// (on a CPU without it the program says so and uses float32); an unknown name is refused.
TEST(SeparatorProgramTest, PrecisionIsLoggedAndUnknownNamesRefused)
{
    QTemporaryDir dir;
    const std::string input = writeFixtureInput(dir, 1);
    // Each precision is run in its own output folder.
    for (const char* precision : {"bfloat16", "float32"}) {
        const QString output = dir.filePath(QLatin1String(precision));
        const ProgramRun run = separate(input, output, QStringLiteral("vocals,other"),
            {QStringLiteral("--precision"), QLatin1String(precision)});
        ASSERT_EQ(run.exitCode, 0) << precision << run.errors.toStdString();
        bool logged = false;
        for (const BackendMessage& m : run.messages)
            logged = logged
                || (m.type == QLatin1String("log")
                    && m.message->startsWith(QStringLiteral("[model] Matrix work in")));
        EXPECT_TRUE(logged) << precision;
        const auto vocals = WavFiles::readFloat((output + QStringLiteral("/vocals.wav")).toStdString());
        ASSERT_EQ(vocals.data.size(), std::size_t(kFixtureFrames * 2));
        // The threshold of 25 dB is lower than the 30 dB used elsewhere, leaving room for
        // bfloat16's shorter mantissa.
        EXPECT_GT(vocalsAgainstReference(vocals.data), 25.0) << precision;
    }
    QProcess program;
    // An unknown precision is rejected while the arguments are parsed, before any model is needed,
    // so no model file or stems are given.
    program.start(QStringLiteral(VELA_SEPARATE_PATH),
        {QString::fromStdString(input), QStringLiteral("--output"), dir.filePath(QStringLiteral("x")),
            QStringLiteral("--precision"), QStringLiteral("half")});
    ASSERT_TRUE(program.waitForFinished(60000));
    // Exit code 2 is the usage error, with stderr quoting the rejected value.
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().contains("invalid choice: 'half'"));
}

// A stored model cut short is refused with a line that names it and says how to fetch it again.
TEST(SeparatorProgramTest, ATruncatedStoredModelSaysHowToFetchItAgain)
{
    QTemporaryDir dir;
    const std::string input = writeFixtureInput(dir, 1);
    QFile model(kFixtures + QStringLiteral("/small4.th"));
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    // The stored path is models/ plus the first file name the catalog lists for htdemucs.
    const QString stored = dir.filePath(
        QStringLiteral("models/") + ModelCatalog::find(QStringLiteral("htdemucs"))->files.first());
    QDir().mkpath(dir.filePath(QStringLiteral("models")));
    QFile cut(stored);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Only the first half of the fixture's bytes is kept.
    cut.write(model.readAll().left(model.size() / 2));
    cut.close();

    QProcess program;
    program.start(QStringLiteral(VELA_SEPARATE_PATH),
        {QString::fromStdString(input), QStringLiteral("--output"), dir.filePath(QStringLiteral("out")),
            QStringLiteral("--models"), dir.filePath(QStringLiteral("models")), QStringLiteral("--model-url"),
            QStringLiteral("http://127.0.0.1:1/")});
    ASSERT_TRUE(program.waitForFinished(60000));
    // Exit 1 signals a failed run, not a usage error.
    EXPECT_EQ(program.exitCode(), 1);
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    // The message names the exact damaged file, followed by the command that fetches the model
    // again.
    EXPECT_TRUE(output.contains(stored + QStringLiteral(" is damaged or incomplete")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("vela-divud-cli models download htdemucs")))
        << output.toStdString();
}

TEST(SeparatorProgramTest, SigtermDuringTheModelExits130AndLeavesNothing)
{
    QTemporaryDir dir;
    // 100 repetitions make 2,646,000 frames, 60 s of audio, so the run is still in the model when
    // it is signalled.
    const std::string input = writeFixtureInput(dir, 100);
    const QString output = dir.filePath(QStringLiteral("out"));
    QProcess program;
    program.start(QStringLiteral(VELA_SEPARATE_PATH),
        {QString::fromStdString(input), QStringLiteral("--output"), output, QStringLiteral("--model-file"),
            kFixtures + QStringLiteral("/small4.th"), QStringLiteral("--threads"), QStringLiteral("1"),
            QStringLiteral("--stems"), QStringLiteral("vocals,kick,other")});
    ASSERT_TRUE(program.waitForStarted());
    bool separating = false;
    // Lines are read until progress passes 0.30, which is taken as the model being under way. The
    // wait gives up after 60 s without output.
    while (!separating && program.waitForReadyRead(60000)) {
        while (program.canReadLine()) {
            const auto message = BackendMessage::decode(program.readLine().trimmed());
            if (message && message->progress && *message->progress > 0.30)
                separating = true;
        }
    }
    ASSERT_TRUE(separating) << "no model progress";
    // On Unix, QProcess::terminate sends SIGTERM.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    // The program must exit normally with 130 after the signal, not be killed by it.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 130);
    // No stems, partial files or marker may remain in the output folder.
    EXPECT_TRUE(QDir(output).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(output).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
}

} // namespace

TEST(SeparatorProgramTest, InputsAndModelsThatCannotWorkEndInOneClearLine)
{
    QTemporaryDir dir;
    const std::string music = writeFixtureInput(dir, 1);
    // Samples that are not numbers, as a float WAV can hold them.
    const std::string nans = dir.filePath(QStringLiteral("nan.wav")).toStdString();
    // The file holds one second of stereo where every sample is NaN.
    WavFiles::write(
        nans, 44100, 2, 44100, [](std::int64_t, int) { return std::numeric_limits<float>::quiet_NaN(); },
        SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // A header announcing 1024 channels.
    const std::string wide = dir.filePath(QStringLiteral("wide.wav")).toStdString();
    {
        QByteArray header(
            "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\0\x04\x44\xac\0\0\0\0\0\0\0\x08\x10\0data", 40);
        // 32768 zero bytes serve as sample data behind the 40-byte header.
        const QByteArray samples(1024 * 2 * 16, '\0');
        QByteArray size(4, '\0');
        // The data chunk's size goes after the header in little-endian order.
        qToLittleEndian<quint32>(quint32(samples.size()), size.data());
        QFile file(QString::fromStdString(wide));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(header + size + samples);
    }
    // The fixture model with every weight made NaN (the archive rewritten, its checksums right).
    const QString damaged = dir.filePath(QStringLiteral("nan.th"));
    // The Python script copies the zip archive, replacing each entry under /data/ whose length is
    // a multiple of 4 with the same number of NaN floats. zipfile computes the new entries'
    // checksums, and execute must return exit code 0.
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"),
                      QStringLiteral("import struct, sys, zipfile\n"
                                     "src = zipfile.ZipFile(sys.argv[1])\n"
                                     "with zipfile.ZipFile(sys.argv[2], 'w') as out:\n"
                                     "    for info in src.infolist():\n"
                                     "        data = src.read(info)\n"
                                     "        if '/data/' in info.filename and len(data) % 4 == 0:\n"
                                     "            data = struct.pack('<f', float('nan')) * (len(data) // 4)\n"
                                     "        out.writestr(info, data)\n"),
                      kFixtures + QStringLiteral("/small4.th"), damaged}),
        0);

    struct Case
    {
        const char* what;
        std::string input;
        QStringList more;
        QString says;
    };
    // Each case names what is wrong, the input, any extra arguments, and a phrase the final error
    // line must contain.
    const Case cases[] = {
        {"input of NaNs", nans, {}, QStringLiteral("not numbers (NaN or infinite)")},
        {"1024 channels", wide, {}, QStringLiteral("1024 channels")},
        {"weights of NaNs", music, {QStringLiteral("--model-file"), damaged},
            QStringLiteral("not numbers (NaN or infinite)")},
    };
    for (const Case& c : cases) {
        // Each case gets its own output folder, named after the case.
        const QString output = dir.filePath(QStringLiteral("out-") + QString::fromLatin1(c.what));
        const ProgramRun run = separate(c.input, output, QStringLiteral("vocals,other"), c.more);
        EXPECT_NE(run.exitCode, 0) << c.what;
        ASSERT_FALSE(run.messages.empty()) << c.what << ": " << run.errors.toStdString();
        const BackendMessage& last = run.messages.back();
        EXPECT_EQ(last.type, QStringLiteral("error")) << c.what;
        const QString text = last.message.value_or(QString());
        EXPECT_TRUE(text.contains(c.says)) << c.what << ": " << text.toStdString();
        // The error must be the program's own wording, not a bare system error text.
        EXPECT_FALSE(text.contains(QStringLiteral("Invalid argument")))
            << c.what << ": " << text.toStdString();
        // No stem may be announced or left on disk, including hidden partial files.
        EXPECT_TRUE(announced(run).empty()) << c.what;
        EXPECT_TRUE(QDir(output).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.what;
    }
}
