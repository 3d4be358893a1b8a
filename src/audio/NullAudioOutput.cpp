// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/NullAudioOutput.h"

#include "audio/PlaybackRenderer.h"

#include <chrono>
#include <vector>

// Drives a `PlaybackRenderer` from a background thread with no device behind it, pulling fixed
// blocks at the pace of the steady clock and discarding them. `start` stops any earlier thread,
// clears the stop flag and launches `run`. `stop` sets the flag and joins. The destructor calls
// `stop`, so the thread never outlives the object. The renderer passed to `start` must stay alive
// until `stop` returns.
NullAudioOutput::~NullAudioOutput()
{
    stop();
}

std::optional<QString> NullAudioOutput::start(PlaybackRenderer& mixer, double sampleRate, int channelCount)
{
    stop();
    // Cleared before the new thread starts; a flag left set by the previous `stop` would end the
    // new loop at once.
    m_stopRequested.store(false);
    m_thread
        = std::thread([this, &mixer, sampleRate, channelCount] { run(mixer, sampleRate, channelCount); });
    return std::nullopt;
}

void NullAudioOutput::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopRequested.store(true);
    m_thread.join();
}

void NullAudioOutput::run(PlaybackRenderer& mixer, double sampleRate, int channelCount)
{
    using Clock = std::chrono::steady_clock;
    // The buffers are allocated once and reused for every block.
    std::vector<std::vector<float>> planes(
        static_cast<std::size_t>(channelCount), std::vector<float>(kBlockFrames));
    std::vector<float*> pointers;
    for (auto& plane : planes)
        pointers.push_back(plane.data());

    const Clock::time_point begin = Clock::now();
    long long rendered = 0;
    const auto blockPeriod = std::chrono::duration<double>(kBlockFrames / sampleRate);
    while (!m_stopRequested.load()) {
        // Catch up with the wall clock: a late wake-up renders the blocks it missed.
        const double due = std::chrono::duration<double>(Clock::now() - begin).count() * sampleRate;
        // Frames owed are measured from `begin`, not from the last wake-up, so sleep jitter never
        // accumulates. At 48000 Hz, 30 ms after `begin` 1440 frames are due, so two 512-frame
        // blocks are rendered.
        while (rendered + kBlockFrames <= due) {
            mixer.render(pointers.data(), channelCount, kBlockFrames);
            rendered += kBlockFrames;
        }
        // Sleeps for one block period or 5 ms, whichever is shorter. At 48000 Hz a block lasts
        // about 10.7 ms, so the thread wakes every 5 ms.
        std::this_thread::sleep_for(
            std::min<std::chrono::duration<double>>(blockPeriod, std::chrono::milliseconds(5)));
    }
}
