// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

extern "C" {
struct AVFormatContext;
}

// Every file we let FFmpeg read is opened here. A container's box or chunk sizes are outside
// input, and FFmpeg allocates what they state before it finds the file too short; so, before the
// first file is opened, its single allocations are bounded far above anything an audio file needs.
namespace FfmpegInput {

// The largest single allocation FFmpeg may make in this process (256 MiB: a frame of 8K video,
// for a file that also holds video, is half of it).
inline constexpr unsigned long kLargestAllocation = 256ul << 20;

// avformat_open_input with the bound in place; same arguments and result.
int open(AVFormatContext** context, const char* path);

} // namespace FfmpegInput
