// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FfmpegInput.h"

#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

int FfmpegInput::open(AVFormatContext** context, const char* path)
{
    static std::once_flag bounded;
    // call_once sets FFmpeg's allocation ceiling a single time per process, even when several
    // threads open their first files at once.
    std::call_once(bounded, [] { av_max_alloc(kLargestAllocation); });
    return avformat_open_input(context, path, nullptr, nullptr);
}
