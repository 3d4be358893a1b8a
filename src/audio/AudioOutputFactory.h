// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/IAudioOutput.h"

#include <memory>

/// Which output the audio engine plays through.
enum class AudioOutputKind
{
    automatic, ///< the null output when VELA_AUDIO_OUTPUT is "null", else the device
    device, ///< the default output device through PortAudio
    null, ///< a clock without a device
};

/// Makes the output of a kind. Main thread.
class AudioOutputFactory
{
public:
    static std::unique_ptr<IAudioOutput> create(AudioOutputKind kind);
};
