// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/PortAudioOutput.h"

#include "audio/ResamplingRenderer.h"
#include "audio/PlaybackRenderer.h"

#include <algorithm>
#include <dlfcn.h>
#include <portaudio.h>

namespace {
// Plays a `PlaybackRenderer` through PortAudio's default output device. `start` silences ALSA and
// JACK diagnostics and initialises PortAudio once per object. It then opens a non-interleaved
// float stream, inserting a `ResamplingRenderer` when the device rejects the requested rate.
// `callback` pulls each buffer from the resampler when there is one, otherwise straight from the
// renderer. `stop` closes the stream and drops the resampler and the renderer pointer; the
// destructor also terminates PortAudio if it was initialised.
extern "C" void silentAlsaHandler(const char*, int, const char*, int, const char*, ...) { }
extern "C" void silentJackHandler(const char*) { }

void silenceBackendChatter()
{
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetAlsaHandler = int (*)(AlsaHandler);
    using JackHandler = void (*)(const char*);
    using SetJackHandler = void (*)(JackHandler);
    // With `RTLD_DEFAULT`, `dlsym` finds a setter only in libraries already loaded; when it
    // returns null, nothing is called.
    if (auto set = reinterpret_cast<SetAlsaHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
        set(&silentAlsaHandler);
    if (auto set = reinterpret_cast<SetJackHandler>(dlsym(RTLD_DEFAULT, "jack_set_error_function")))
        set(&silentJackHandler);
    if (auto set = reinterpret_cast<SetJackHandler>(dlsym(RTLD_DEFAULT, "jack_set_info_function")))
        set(&silentJackHandler);
}

QString portAudioText(PaError error)
{
    return QString::fromUtf8(Pa_GetErrorText(error));
}
} // namespace

PortAudioOutput::PortAudioOutput() = default;

PortAudioOutput::~PortAudioOutput()
{
    stop();
    if (m_initialised)
        Pa_Terminate();
}

std::optional<QString> PortAudioOutput::start(PlaybackRenderer& mixer, double sampleRate, int channelCount)
{
    // The old stream is closed before its resampler and renderer pointer are replaced.
    stop();
    if (!m_initialised) {
        silenceBackendChatter();
        if (const PaError error = Pa_Initialize(); error != paNoError)
            return portAudioText(error);
        m_initialised = true;
    }

    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info || info->maxOutputChannels <= 0)
        return QStringLiteral("no audio device"); // clearer than PortAudio's "Device unavailable"

    PaStreamParameters parameters {};
    parameters.device = device;
    // A request the device cannot meet is reduced, for example 6 channels on a stereo device
    // become 2.
    parameters.channelCount = std::clamp(channelCount, 1, info->maxOutputChannels);
    // Non-interleaved output hands the callback one pointer per channel, the planar layout
    // `render` expects.
    parameters.sampleFormat = paFloat32 | paNonInterleaved;
    parameters.suggestedLatency = info->defaultLowOutputLatency;

    double deviceRate = sampleRate;
    // When the requested rate is refused, the device's default rate is used and the resampler
    // converts between the two.
    if (Pa_IsFormatSupported(nullptr, &parameters, sampleRate) != paFormatIsSupported) {
        deviceRate = info->defaultSampleRate;
        m_resampler
            = std::make_unique<ResamplingRenderer>(mixer, sampleRate, deviceRate, parameters.channelCount);
        if (m_resampler->error()) {
            const QString message = *m_resampler->error();
            m_resampler.reset();
            return message;
        }
    }

    // Set before the stream opens, because the callback may run as soon as `Pa_StartStream`
    // succeeds.
    m_mixer = &mixer;
    m_channelCount = parameters.channelCount;
    PaStream* stream = nullptr;
    // With `paClipOff`, PortAudio does not clip the samples before passing them to the device.
    PaError error = Pa_OpenStream(&stream, nullptr, &parameters, deviceRate, paFramesPerBufferUnspecified,
        paClipOff, &PortAudioOutput::callback, this);
    if (error == paNoError) {
        error = Pa_StartStream(stream);
        // A stream that opened but would not start is closed here.
        if (error != paNoError)
            Pa_CloseStream(stream);
    }
    if (error != paNoError) {
        m_resampler.reset();
        m_mixer = nullptr;
        return portAudioText(error);
    }

    m_stream = stream;
    const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream);
    // The reported latency adds the resampler's delay to the device's output latency.
    m_latencySeconds
        = (streamInfo ? streamInfo->outputLatency : 0.0) + (m_resampler ? m_resampler->delaySeconds() : 0.0);
    return std::nullopt;
}

void PortAudioOutput::stop()
{
    if (!m_stream)
        return;
    Pa_StopStream(m_stream);
    Pa_CloseStream(m_stream);
    m_stream = nullptr;
    m_resampler.reset();
    m_mixer = nullptr;
    m_latencySeconds = 0.0;
}

int PortAudioOutput::callback(const void*, void* output, unsigned long frameCount,
    const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self)
{
    auto* out = static_cast<PortAudioOutput*>(self);
    // Because of `paNonInterleaved`, `output` is an array of channel pointers.
    auto* const* planes = static_cast<float* const*>(output);
    if (out->m_resampler)
        out->m_resampler->render(planes, int(frameCount));
    else
        out->m_mixer->render(planes, out->m_channelCount, int(frameCount));
    return paContinue;
}
