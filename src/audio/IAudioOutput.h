// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

class PlaybackRenderer;

/// Where the mixer's frames go: a device, or a clock without one. The output pulls frames from
/// the mixer on a thread of its own. Main thread only (start, stop and the queries).
class IAudioOutput
{
public:
    virtual ~IAudioOutput() = default;

    /// Starts pulling `channelCount` channels at `sampleRate` frames per second from `renderer`,
    /// which must outlive the run. Returns the audio system's own message when it cannot start.
    virtual std::optional<QString> start(PlaybackRenderer& renderer, double sampleRate, int channelCount) = 0;
    /// Stops pulling; when it returns, the mixer is no longer rendered. Harmless when stopped.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    /// How long a rendered frame takes to be heard, in seconds, as the device reports it.
    virtual double latencySeconds() const = 0;
};
