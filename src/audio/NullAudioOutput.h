// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/IAudioOutput.h"

#include <atomic>
#include <thread>

/// An output without a device: a thread that pulls blocks from the mixer as fast as real time
/// asks for them and throws them away. For the command line, tests and machines without sound.
class NullAudioOutput final : public IAudioOutput
{
public:
    /// Frames pulled per block.
    static constexpr int kBlockFrames = 512;

    NullAudioOutput() = default;
    ~NullAudioOutput() override;

    std::optional<QString> start(PlaybackRenderer& renderer, double sampleRate, int channelCount) override;
    void stop() override;
    bool isRunning() const override { return m_thread.joinable(); }
    double latencySeconds() const override { return 0.0; }

private:
    void run(PlaybackRenderer& renderer, double sampleRate, int channelCount);

    std::thread m_thread;
    std::atomic<bool> m_stopRequested {false};
};
