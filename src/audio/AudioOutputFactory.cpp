// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioOutputFactory.h"

#include "audio/NullAudioOutput.h"
#include "audio/PortAudioOutput.h"

#include <QtGlobal>

std::unique_ptr<IAudioOutput> AudioOutputFactory::create(AudioOutputKind kind)
{
    // Only the automatic kind reads the environment. The exact text "null" picks the clock-only
    // output; any other value, or an unset variable, picks the device.
    if (kind == AudioOutputKind::automatic)
        kind = qEnvironmentVariable("VELA_AUDIO_OUTPUT") == QLatin1String("null") ? AudioOutputKind::null
                                                                                  : AudioOutputKind::device;
    if (kind == AudioOutputKind::null)
        return std::make_unique<NullAudioOutput>();
    // Reached for the device kind, and for automatic once it has resolved to the device.
    return std::make_unique<PortAudioOutput>();
}
