// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/scnet/SCNetOptions.h"

#include "neural/io/YamlConfig.h"

#include <algorithm>
#include <cmath>

namespace vela::neural::scnet {

namespace {

// Reads an integer, using `fallback` when the key is absent. Values outside [min, max] inclusive
// go to config.fail.
int64_t bounded(const YamlConfig& config, const std::string& path, int64_t fallback, int64_t min, int64_t max)
{
    const int64_t v = config.integer(path, fallback);
    if (v < min || v > max)
        config.fail(path, "is " + std::to_string(v) + ", which the built-in separator does not support");
    return v;
}

// An absent key gives `fallback`. Integer items are widened to double, so [1, 0.5] is accepted,
// while any other item kind is rejected.
std::vector<double> numbers(const YamlConfig& config, const std::string& path, std::vector<double> fallback)
{
    const YamlValue* list = config.find(path);
    if (!list)
        return fallback;
    if (list->kind != YamlValue::Kind::List)
        config.fail(path, "is not a list of numbers");
    std::vector<double> out;
    for (const YamlValue& item : list->items) {
        if (item.kind == YamlValue::Kind::Int)
            out.push_back(static_cast<double>(item.integer));
        else if (item.kind == YamlValue::Kind::Float)
            out.push_back(item.number);
        else
            config.fail(path, "is not a list of numbers");
    }
    return out;
}

// The fallback is used only when the key is absent; a present key is read entirely by
// config.integers.
std::vector<int64_t> integers(
    const YamlConfig& config, const std::string& path, std::vector<int64_t> fallback)
{
    return config.find(path) ? config.integers(path) : fallback;
}

} // namespace

// The reading order matters: win_size is bounded by the nfft just read, hop_size by win_size, and
// chunk_size by hop_size.
SCNetOptions SCNetOptions::fromConfig(const YamlConfig& config)
{
    // The model section is passed to the network as keyword arguments: another key is an
    // argument this network does not have.
    static const std::vector<std::string> known {"sources", "audio_channels", "dims", "nfft", "hop_size",
        "win_size", "normalized", "band_SR", "band_stride", "band_kernel", "conv_depths", "compress",
        "conv_kernel", "num_dplayer", "expand"};
    // Every key under `model` must be one of the listed network arguments.
    for (const std::string& key : config.keys("model"))
        if (std::find(known.begin(), known.end(), key) == known.end())
            config.fail("model." + key, "is a setting the built-in separator does not support");

    SCNetOptions o;
    // model.sources only sets how many sources the network builds; the names are replaced later
    // from the training section.
    if (config.find("model.sources"))
        o.sources = config.texts("model.sources");
    o.audio_channels = bounded(config, "model.audio_channels", o.audio_channels, 1, 2);
    o.dims = integers(config, "model.dims", o.dims);
    o.nfft = bounded(config, "model.nfft", o.nfft, 16, 1 << 16);
    // With nfft 4096, win_size must lie in 16 to 4096.
    o.win_size = bounded(config, "model.win_size", o.win_size, 16, o.nfft);
    o.hop_size = bounded(config, "model.hop_size", o.hop_size, 1, o.win_size);
    o.normalized = config.flag("model.normalized", o.normalized);
    o.band_SR = numbers(config, "model.band_SR", o.band_SR);
    o.band_stride = integers(config, "model.band_stride", o.band_stride);
    o.band_kernel = integers(config, "model.band_kernel", o.band_kernel);
    o.conv_depths = integers(config, "model.conv_depths", o.conv_depths);
    o.compress = bounded(config, "model.compress", o.compress, 1, 1024);
    o.conv_kernel = bounded(config, "model.conv_kernel", o.conv_kernel, 1, 63);
    o.num_dplayer = bounded(config, "model.num_dplayer", o.num_dplayer, 0, 64);
    o.expand = bounded(config, "model.expand", o.expand, 1, 16);
    o.sample_rate = bounded(config, "audio.sample_rate", 44100, 1000, 1000000);
    // inference.chunk_size takes precedence over audio.chunk_size when both are present.
    const std::string chunkPath
        = config.find("inference.chunk_size") ? "inference.chunk_size" : "audio.chunk_size";
    // The fallback 0 is below the minimum hop_size (at least 1), so a config with neither chunk
    // key is rejected.
    o.chunk_size = bounded(config, chunkPath, 0, o.hop_size, 1LL << 26);
    // The fallback 0 is below the minimum 1, so inference.num_overlap must be given. load() may
    // replace it afterwards.
    o.num_overlap = bounded(config, "inference.num_overlap", 0, 1, 64);
    // With the default chunk of 485100 and 4 overlaps, each step is 121275 frames and the fade
    // measure is 48510.
    if (o.chunk_size / o.num_overlap < 1 || o.chunk_size / 10 < 1)
        config.fail("inference.num_overlap", "leaves chunks shorter than their fades");

    // The chunk's outputs are named as the trainer names them, one per network output.
    const std::string target = config.text("training.target_instrument", "");
    // A single target instrument yields one output name; otherwise every training instrument is a
    // source.
    const std::vector<std::string> names
        = target.empty() ? config.texts("training.instruments") : std::vector<std::string> {target};
    // The network's output count comes from model.sources, so the names must match it one for one,
    // with between 1 and 64 of them.
    if (names.size() != o.sources.size() || o.sources.empty() || o.sources.size() > 64)
        config.fail("training.instruments", "does not name one stem per model source");
    o.sources = names;

    // An even kernel k with padding k / 2 lengthens the sequence by one frame, which breaks the
    // residual add.
    if (o.conv_kernel % 2 == 0)
        config.fail("model.conv_kernel", "is even; the convolution modules need an odd kernel");
    // Every second dual-path layer undoes the previous one's FFT; an odd count leaves a spectrum.
    if (o.num_dplayer % 2)
        config.fail("model.num_dplayer", "is odd, which the built-in separator does not support");
    // The first width holds the real and imaginary parts of each audio channel, so stereo needs
    // dims[0] = 4. The level count is 2 to 8.
    if (o.dims.size() < 2 || o.dims.size() > 8 || o.dims[0] != 2 * o.audio_channels)
        config.fail("model.dims", "does not start with twice model.audio_channels");
    for (int64_t d : o.dims)
        if (d < 1 || d > 4096)
            config.fail("model.dims", "holds a width outside 1 to 4096");
    // ConvolutionModule's hidden width for the first encoder level is dims[1] / compress, which
    // must be at least 1.
    if (o.dims[1] / o.compress < 1)
        config.fail("model.compress", "leaves the convolution modules no channels");
    // Three bands, as the reference's SD and SU layers are written for.
    if (o.band_SR.size() != 3 || o.band_stride.size() != 3 || o.band_kernel.size() != 3
        || o.conv_depths.size() != 3)
        config.fail("model.band_SR", "and the other band lists do not describe three bands");
    // Accumulates the proportions so their total can be checked after the loop.
    double sum = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (!(o.band_SR[i] > 0 && o.band_SR[i] < 1))
            config.fail("model.band_SR", "holds a proportion outside 0 to 1");
        sum += o.band_SR[i];
        // ConvolutionModule builds abs(depth) layers, so the bound applies to the absolute value.
        if (o.band_stride[i] < 1 || o.band_stride[i] > 64 || std::abs(o.conv_depths[i]) > 16)
            config.fail("model.band_stride", "or model.conv_depths is out of range");
        // Each band must come back at the length it had: the published bands use these forms.
        if (o.band_stride[i] == 1 ? o.band_kernel[i] % 2 == 0 || o.band_kernel[i] > 63
                                  : o.band_kernel[i] != o.band_stride[i])
            config.fail("model.band_kernel", "does not fit model.band_stride");
    }
    // The tolerance allows for decimal proportions that do not sum to exactly 1 in floating point.
    if (std::abs(sum - 1) > 1e-6)
        config.fail("model.band_SR", "does not add up to 1");
    return o;
}

} // namespace vela::neural::scnet
