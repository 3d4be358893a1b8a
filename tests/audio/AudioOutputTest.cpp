// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioTestSupport.h"
#include "audio/PlaybackRenderer.h"
#include "audio/PortAudioOutput.h"
#include "audio/ResamplingRenderer.h"
#include "audio/StemMixer.h"

#include <QTemporaryFile>
#include <cmath>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// A 1 kHz sine stem at 44.1 kHz.
DecodedStemPtr sine(long long frames)
{
    auto stem = std::make_shared<DecodedStem>(1, frames, 44100.0);
    for (long long i = 0; i < frames; ++i)
        stem->plane(0)[i] = 0.5f * float(std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0));
    return stem;
}
} // namespace

TEST(ResamplingRenderer, PlaysTheMixerAtTheDeviceRate)
{
    StemMixer mixer;
    mixer.setStems({{sine(441000), 1.0f}});
    mixer.setPlaying(true);
    PlaybackRenderer playback(mixer);
    ResamplingRenderer resampler(playback, 44100.0, 48000.0, 1);
    EXPECT_LT(resampler.delaySeconds(), 0.05);
    ASSERT_FALSE(resampler.error());

    // Device-sized blocks of odd lengths, 0.5 s in all.
    std::vector<float> out(24000);
    for (std::size_t done = 0; done < out.size();) {
        const int n = int(std::min<std::size_t>(441, out.size() - done));
        float* planes[] = {out.data() + done};
        resampler.render(planes, n);
        done += std::size_t(n);
    }
    // Past the resampler's start-up, a 1 kHz tone at 48 kHz rises through zero every 48
    // samples and keeps its amplitude; the mixer moved on by the input-rate equivalent.
    int crossings = 0;
    float peak = 0.0f;
    bool low = false;
    for (std::size_t i = 4800; i < 24000; ++i) {
        if (out[i] < -0.25f)
            low = true;
        if (low && out[i] > 0.25f) {
            ++crossings;
            low = false;
        }
        peak = std::max(peak, std::abs(out[i]));
    }
    EXPECT_NEAR(crossings, 400, 2);
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    EXPECT_NEAR(double(mixer.position()), 22050.0, double(ResamplingRenderer::kMaxInputFrames) * 2);
}

TEST(PortAudioOutput, StartingPrintsNothingOnTheTerminal)
{
    // ALSA and JACK complain on standard error when there is no card or server; whatever this
    // machine has, nothing may come out there.
    QTemporaryFile capture;
    ASSERT_TRUE(capture.open());
    fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);

    StemMixer mixer;
    PlaybackRenderer playback(mixer);
    std::optional<QString> error;
    {
        PortAudioOutput output;
        error = output.start(playback, 44100.0, 2);
        if (!error)
            output.stop();
    }
    fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);

    capture.seek(0);
    EXPECT_EQ(capture.readAll(), QByteArray());
    if (error) {
        EXPECT_FALSE(error->isEmpty()) << "a refused start says why, in PortAudio's words";
    }
}
