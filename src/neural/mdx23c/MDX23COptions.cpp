// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/mdx23c/MDX23COptions.h"

#include "neural/io/YamlConfig.h"
#include "neural/mdx23c/NormAct.h"

namespace vela::neural::mdx23c {

namespace {

// Repeated multiplication; callers pass factors of at most 8 and at most 8 scales, so the largest
// result is 8^8 = 16,777,216.
int64_t power(int64_t base, int64_t exponent)
{
    int64_t out = 1;
    for (int64_t i = 0; i < exponent; ++i)
        out *= base;
    return out;
}

// Both bounds are inclusive; a missing or non-integer value throws inside config.integer first.
int64_t bounded(const YamlConfig& config, const std::string& path, int64_t min, int64_t max)
{
    const int64_t v = config.integer(path);
    if (v < min || v > max)
        config.fail(path, "is " + std::to_string(v) + ", which the built-in separator does not support");
    return v;
}

} // namespace

MDX23COptions MDX23COptions::fromConfig(const YamlConfig& config)
{
    MDX23COptions o;
    // The reference's inverse STFT is written for two channels.
    o.num_channels = bounded(config, "audio.num_channels", 2, 2);
    // n_fft is read first because the next two bounds depend on it: with n_fft 8192, hop_length
    // may be 1 to 8192 and dim_f 1 to 4097.
    o.n_fft = bounded(config, "audio.n_fft", 16, 1 << 16);
    o.hop_length = bounded(config, "audio.hop_length", 1, o.n_fft);
    o.dim_f = bounded(config, "audio.dim_f", 1, o.n_fft / 2 + 1);
    o.sample_rate
        = config.find("audio.sample_rate") ? bounded(config, "audio.sample_rate", 1000, 1000000) : 44100;
    const std::string chunkPath
        = config.find("inference.chunk_size") ? "inference.chunk_size" : "audio.chunk_size";
    // The lower bound makes every chunk at least one hop long.
    o.chunk_size = bounded(config, chunkPath, o.hop_length, 1LL << 26);
    o.num_overlap = bounded(config, "inference.num_overlap", 1, 64);
    // Refuses a chunk shorter than num_overlap frames or than 10 frames.
    if (o.chunk_size / o.num_overlap < 1 || o.chunk_size / 10 < 1)
        config.fail("inference.num_overlap", "leaves chunks shorter than their fades");

    o.act = config.text("model.act");
    if (!knownAct(o.act))
        config.fail("model.act", "is " + o.act + ", which the built-in separator does not support");
    o.norm = config.text("model.norm");
    if (!knownNorm(o.norm))
        config.fail("model.norm", "is " + o.norm + ", which the built-in separator does not support");
    o.bottleneck_factor = bounded(config, "model.bottleneck_factor", 1, 1 << 16);
    o.growth = bounded(config, "model.growth", 0, 4096);
    o.num_blocks_per_scale = bounded(config, "model.num_blocks_per_scale", 1, 16);
    o.model_channels = bounded(config, "model.num_channels", 1, 4096);
    o.num_scales = bounded(config, "model.num_scales", 1, 8);
    o.num_subbands = bounded(config, "model.num_subbands", 1, 64);
    const std::vector<int64_t> scale = config.integers("model.scale");
    if (scale.size() != 2 || scale[0] < 1 || scale[0] > 8 || scale[1] < 1 || scale[1] > 8)
        config.fail("model.scale", "is not two factors from 1 to 8");
    o.scale_t = scale[0];
    o.scale_f = scale[1];

    // A non-empty target_instrument gives a single stem and training.instruments is not read;
    // otherwise that list is required.
    const std::string target = config.text("training.target_instrument", "");
    o.sources = target.empty() ? config.texts("training.instruments") : std::vector<std::string> {target};
    if (o.sources.empty() || o.sources.size() > 64)
        config.fail("training.instruments", "names no stem, or more than 64");

    // The U-Net halves time and frequency at every scale, and the output must span the chunk.
    if (o.chunk_size % o.hop_length != 0)
        config.fail(chunkPath, "is not a multiple of audio.hop_length");
    // With the defaults, 261120 / 1024 + 1 = 256 frames, and 256 % 2^5 = 0, so it passes.
    if ((o.chunk_size / o.hop_length + 1) % power(o.scale_t, o.num_scales) != 0)
        config.fail(chunkPath, "gives a frame count that the model's scales do not divide");
    // With the defaults, 4096 % (4 * 2^5 = 128) = 0.
    if (o.dim_f % (o.num_subbands * power(o.scale_f, o.num_scales)) != 0)
        config.fail("audio.dim_f", "is not a multiple of the model's sub-bands and scales");
    // With the defaults, 4096 / 4 / 32 / 4 = 8 bins remain at the deepest scale.
    if (o.dim_f / o.num_subbands / power(o.scale_f, o.num_scales) / o.bottleneck_factor < 1)
        config.fail("model.bottleneck_factor", "leaves no frequency bins at the deepest scale");
    return o;
}

} // namespace vela::neural::mdx23c
