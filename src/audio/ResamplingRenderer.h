// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>
#include <vector>

class PlaybackRenderer;
struct soxr;

/// Renders the mixer at a device rate other than the stems' rate, through libsoxr: the
/// resampler pulls blocks from the mixer as it needs them. Made on the main thread before the
/// device starts; `render` then runs on the device's real-time thread.
class ResamplingRenderer
{
public:
    /// The largest block pulled from the mixer at once. What the resampler holds back, and so
    /// the latency it adds, grows with it.
    static constexpr int kMaxInputFrames = 256;
    /// The largest block produced for the device at once.
    static constexpr int kMaxOutputFrames = 2048;

    ResamplingRenderer(PlaybackRenderer& mixer, double inputRate, double outputRate, int channelCount);
    ~ResamplingRenderer();
    ResamplingRenderer(const ResamplingRenderer&) = delete;
    ResamplingRenderer& operator=(const ResamplingRenderer&) = delete;

    /// libsoxr's message when the resampler could not be made; then `render` gives silence.
    const std::optional<QString>& error() const { return m_error; }
    /// How far the resampled output lags behind the mixer, in output seconds.
    double delaySeconds() const { return m_delaySeconds; }

    /// Real-time thread. Writes `frameCount` frames at the output rate into the channel planes.
    void render(float* const* out, int frameCount) noexcept;

private:
    static std::size_t pull(void* self, const void** data, std::size_t requested);

    PlaybackRenderer& m_mixer;
    int m_channelCount;
    soxr* m_soxr = nullptr;
    bool m_priming = false;
    // libsoxr is driven with interleaved buffers: its planar output does not work together with
    // an input function in the Debian 12 build.
    std::vector<std::vector<float>> m_planes;
    std::vector<float*> m_pointers;
    std::vector<float> m_input;
    std::vector<float> m_output;
    std::optional<QString> m_error;
    double m_delaySeconds = 0.0;
};
