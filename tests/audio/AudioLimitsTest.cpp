// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioLimits.h"
#include "AudioTestSupport.h"
#include "audio/AudioEngineError.h"
#include "audio/StemSource.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace AudioTestSupport;

namespace {

// refusal returns an empty string for an accepted file, otherwise a message that names it.
TEST(AudioLimits, RefusesAbsurdRatesAndLengths)
{
    struct Case
    {
        double rate;
        std::int64_t frames;
        // A non-empty refusal is the start of the expected message, not all of it.
        const char* refusal; // empty: accepted
    };
    // Six hours at 44.1 kHz, 952560000 frames, is accepted and one frame more is refused; 8 kHz
    // and 384 kHz are both accepted, and a frame count of −1 is not refused.
    const Case cases[] = {
        {44100, 44100LL * 6 * 3600, ""},
        {44100, 44100LL * 6 * 3600 + 1, "a.wav is longer than 6 hours, the most that can be read"},
        {8000, -1, ""},
        {384000, 1, ""},
        {7999, 1, "a.wav has a sample rate of 7999 Hz; only 8 kHz to 384 kHz can be read"},
        {2, 64000, "a.wav has a sample rate of 2 Hz; only 8 kHz to 384 kHz can be read"},
        {384001, 1, "a.wav has a sample rate of 384001 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string refusal = AudioLimits::refusal("a.wav", c.rate, c.frames);
        // rfind from position 0 only matches at the start, so this is a prefix test.
        if (*c.refusal == '\0')
            EXPECT_EQ(refusal, "");
        else
            EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
    }
}

// The player and the command line open every file through StemSource: a tiny file at 2 Hz
// is refused before anything converts it to the output rate.
TEST(AudioLimits, StemSourceRefusesAFileAtTwoHertz)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slow.wav"));
    // 64000 frames at 2 Hz last 32000 s, also over six hours, yet the expected message is about
    // the rate.
    writeWav(path, 2, 2, 64000, [](long long, int) { return 0.1f; });
    try {
        StemSource::open(QUrl::fromLocalFile(path));
        ADD_FAILURE() << "opened";
    } catch (const AudioEngineError& error) {
        EXPECT_EQ(error.description(),
            QStringLiteral("slow.wav has a sample rate of 2 Hz; only 8 kHz to 384 kHz can be read"));
    }
}

} // namespace
