// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/hdemucs/HDemucsOptions.h"

#include "neural/io/YamlConfig.h"

#include <algorithm>

namespace vela::neural::hdemucs {

namespace {

const std::string kSection = "hdemucs.";

int64_t bounded(const YamlConfig& config, const std::string& path, int64_t fallback, int64_t min, int64_t max)
{
    const int64_t v = config.integer(path, fallback);
    if (v < min || v > max)
        config.fail(path, "is " + std::to_string(v) + ", which the built-in separator does not support");
    return v;
}

double number(const YamlConfig& config, const std::string& path, double fallback, double min, double max)
{
    const double v = config.number(path, fallback);
    if (!(v >= min && v <= max))
        config.fail(path, "is " + std::to_string(v) + ", which the built-in separator does not support");
    return v;
}

// A setting the published models leave at `expected`; any other value is refused.
void require(const YamlConfig& config, const std::string& name, bool expected)
{
    const std::string path = kSection + name;
    if (config.flag(path, expected) != expected)
        config.fail(path,
            std::string("is ") + (expected ? "false" : "true")
                + ", which the built-in separator does not support");
}

} // namespace

HDemucsOptions HDemucsOptions::fromConfig(const YamlConfig& config)
{
    const std::string model = config.text("model", "hdemucs");
    if (model != "hdemucs")
        config.fail("model", "is " + model + ", not hdemucs");
    // The section is passed to the network as keyword arguments: another key is an argument
    // this network does not have.
    static const std::vector<std::string> known {"channels", "channels_time", "growth", "nfft",
        "wiener_iters", "end_iters", "wiener_residual", "cac", "depth", "rewrite", "hybrid", "hybrid_old",
        "multi_freqs", "multi_freqs_depth", "freq_emb", "emb_scale", "emb_smooth", "kernel_size", "stride",
        "time_stride", "context", "context_enc", "norm_starts", "norm_groups", "dconv_mode", "dconv_depth",
        "dconv_comp", "dconv_attn", "dconv_lstm", "dconv_init", "rescale"};
    if (!config.find("hdemucs"))
        config.fail("hdemucs", "is missing: it holds the network's settings");
    for (const std::string& key : config.keys("hdemucs"))
        if (std::find(known.begin(), known.end(), key) == known.end())
            config.fail(kSection + key, "is a setting the built-in separator does not support");

    HDemucsOptions o;
    HTDemucsOptions& n = o.net;
    // Sources, channels, rate and segment are the trainer's, as it builds the network.
    n.sources = config.texts("training.instruments");
    if (n.sources.empty() || n.sources.size() > 16)
        config.fail("training.instruments", "names no stem, or more than 16");
    n.audio_channels = bounded(config, "training.channels", 2, 1, 2);
    o.sample_rate = bounded(config, "training.samplerate", 44100, 1000, 384000);
    // The trainer chunks by samplerate * segment; the published model uses 40 s.
    const int64_t segment = bounded(config, "training.segment", 0, 1, 60);
    o.chunk_size = o.sample_rate * segment;
    o.num_overlap = bounded(config, "inference.num_overlap", 4, 1, 64);

    // The network, with the ranges of the published model (48 channels doubling over 6 layers,
    // nfft 4096) and room to spare.
    n.channels = bounded(config, kSection + "channels", 48, 1, 256);
    n.channels_time = bounded(config, kSection + "channels_time", 0, 0, 256);
    n.growth = number(config, kSection + "growth", 2, 1, 4);
    n.nfft = bounded(config, kSection + "nfft", 4096, 16, 16384);
    if ((n.nfft & (n.nfft - 1)) != 0)
        config.fail(kSection + "nfft", "is not a power of two");
    n.depth = bounded(config, kSection + "depth", 6, 1, 8);
    n.rewrite = config.flag(kSection + "rewrite", true);
    n.freq_emb = number(config, kSection + "freq_emb", 0.2, -1e6, 1e6);
    n.emb_scale = number(config, kSection + "emb_scale", 10, -1e6, 1e6);
    n.kernel_size = bounded(config, kSection + "kernel_size", 8, 1, 16);
    n.stride = bounded(config, kSection + "stride", 4, 2, 8);
    n.time_stride = bounded(config, kSection + "time_stride", 2, 1, 8);
    n.context = bounded(config, kSection + "context", 1, 0, 4);
    n.context_enc = bounded(config, kSection + "context_enc", 0, 0, 4);
    n.norm_starts = bounded(config, kSection + "norm_starts", 4, 0, 64);
    n.norm_groups = bounded(config, kSection + "norm_groups", 4, 1, 64);
    n.dconv_mode = bounded(config, kSection + "dconv_mode", 1, 0, 3);
    n.dconv_depth = bounded(config, kSection + "dconv_depth", 2, -4, 4);
    n.dconv_comp = number(config, kSection + "dconv_comp", 4, 1, 64);
    n.dconv_attn = bounded(config, kSection + "dconv_attn", 4, 0, 64);
    n.dconv_lstm = bounded(config, kSection + "dconv_lstm", 4, 0, 64);
    // Complex spectra as channels in a hybrid time and frequency network, as every published
    // model; the masking, Wiener filtering and old padding variants are not built in.
    require(config, "cac", true);
    require(config, "hybrid", true);
    require(config, "hybrid_old", false);
    const YamlValue* multi = config.find(kSection + "multi_freqs");
    if (multi && !(multi->kind == YamlValue::Kind::List && multi->items.empty()))
        config.fail(
            kSection + "multi_freqs", "splits the bands, which the built-in separator does not support");

    n.t_layers = 0;
    n.bottom_channels = 0;
    n.use_train_segment = false;
    n.decode_from_zeros = true;
    n.samplerate = o.sample_rate;
    n.segment_num = segment;
    n.segment_den = 1;
    return o;
}

} // namespace vela::neural::hdemucs
