// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/IAudioOutput.h"

#include <memory>

class ResamplingRenderer;
struct PaStreamCallbackTimeInfo;

/// The default output device through PortAudio, opened at the stems' rate; when the device
/// refuses that rate it runs at its own default rate and the mixer is resampled with libsoxr.
///
/// ALSA and JACK, which PortAudio probes on start, print their complaints about missing cards
/// and servers straight to the terminal. Before PortAudio starts, their error (and JACK's info)
/// handlers are replaced with silent ones, found by name among the libraries already loaded:
/// only those libraries' messages go, nothing else written to standard error is touched, and
/// no build dependency on them is added.
class PortAudioOutput final : public IAudioOutput
{
public:
    PortAudioOutput();
    ~PortAudioOutput() override;

    std::optional<QString> start(PlaybackRenderer& renderer, double sampleRate, int channelCount) override;
    void stop() override;
    bool isRunning() const override { return m_stream != nullptr; }
    double latencySeconds() const override { return m_latencySeconds; }

private:
    static int callback(const void* input, void* output, unsigned long frameCount,
        const PaStreamCallbackTimeInfo* timeInfo, unsigned long statusFlags, void* self);

    bool m_initialised = false;
    void* m_stream = nullptr;
    PlaybackRenderer* m_mixer = nullptr;
    int m_channelCount = 0;
    std::unique_ptr<ResamplingRenderer> m_resampler;
    double m_latencySeconds = 0.0;
};
