// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/RoformerOptions.h"

#include "neural/io/YamlConfig.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace vela::neural {

namespace {

// What the reference's constructors accept. Training-only settings (and the choice of GPU
// attention kernel: flash_attn, sage_attention) are read past; the rest decide the computation.
const std::set<std::string>& knownOptions(RoformerOptions::Family family)
{
    // Built once on first use; each family's set adds its own keys to this common list.
    static const std::set<std::string> common = {"dim", "depth", "stereo", "num_stems",
        "time_transformer_depth", "freq_transformer_depth", "linear_transformer_depth", "dim_head", "heads",
        "attn_dropout", "ff_dropout", "flash_attn", "dim_freqs_in", "stft_n_fft", "stft_hop_length",
        "stft_win_length", "stft_normalized", "stft_window_fn", "zero_dc", "mask_estimator_depth",
        "multi_stft_resolution_loss_weight", "multi_stft_resolutions_window_sizes", "multi_stft_hop_size",
        "multi_stft_normalized", "multi_stft_window_fn", "mlp_expansion_factor", "use_torch_checkpoint",
        "skip_connection", "use_pope", "sage_attention"};
    static const std::set<std::string> bandSplit = [] {
        std::set<std::string> s = common;
        s.insert("freqs_per_bands");
        return s;
    }();
    static const std::set<std::string> melBand = [] {
        std::set<std::string> s = common;
        s.insert({"num_bands", "sample_rate", "match_input_audio_length"});
        return s;
    }();
    return family == RoformerOptions::Family::BandSplit ? bandSplit : melBand;
}

// Bounds a little wider than any published model uses: enough to refuse a corrupt or hostile
// file before it asks for absurd memory, never a real model.
int64_t bounded(
    const YamlConfig& config, const std::string& path, int64_t fallback, int64_t low, int64_t high)
{
    // The fallback applies when the field is absent; both bounds are inclusive, e.g. heads 64
    // passes and 65 fails.
    const int64_t value = config.integer(path, fallback);
    if (value < low || value > high)
        config.fail(path,
            "is " + std::to_string(value) + "; this separator supports " + std::to_string(low) + " to "
                + std::to_string(high));
    return value;
}

int64_t required(const YamlConfig& config, const std::string& path, int64_t low, int64_t high)
{
    // The result is dropped: this call only makes a missing field report as missing, after which
    // bounded reads it again with its fallback 0 unused.
    config.integer(path); // names the field when it is missing
    return bounded(config, path, 0, low, high);
}

} // namespace

RoformerOptions RoformerOptions::fromConfig(const YamlConfig& config, Family family)
{
    if (!config.find("model"))
        config.fail("model", "is missing");
    const std::set<std::string>& known = knownOptions(family);
    // Any key not in the family's list fails the config, so a misspelt option or one from the
    // other model type is not ignored.
    for (const std::string& key : config.keys("model"))
        if (!known.count(key))
            config.fail("model." + key, "is not an option of this model type");

    RoformerOptions o;
    o.family = family;
    // dim and depth have no default; the other fields fall back when absent.
    o.dim = required(config, "model.dim", 1, 4096);
    o.depth = required(config, "model.depth", 1, 64);
    o.stereo = config.flag("model.stereo", false);
    o.num_stems = bounded(config, "model.num_stems", 1, 1, 16);
    o.time_transformer_depth = bounded(config, "model.time_transformer_depth", 2, 0, 16);
    o.freq_transformer_depth = bounded(config, "model.freq_transformer_depth", 2, 0, 16);
    o.linear_transformer_depth = bounded(config, "model.linear_transformer_depth", 0, 0, 16);
    o.dim_head = bounded(config, "model.dim_head", 64, 1, 1024);
    o.heads = bounded(config, "model.heads", 8, 1, 64);
    o.stft_n_fft = bounded(config, "model.stft_n_fft", 2048, 16, 16384);
    // Hop and window lengths are capped by n_fft, e.g. 1 to 2048 for the default n_fft.
    o.stft_hop_length = bounded(config, "model.stft_hop_length", 512, 1, o.stft_n_fft);
    o.stft_win_length = bounded(config, "model.stft_win_length", 2048, 1, o.stft_n_fft);
    o.stft_normalized = config.flag("model.stft_normalized", false);
    o.zero_dc = config.flag("model.zero_dc", true);
    // Defaults to 2 for Band-Split and 1 for Mel-Band; MelBandRoformer adds one to turn this into
    // its count of linear layers.
    o.mask_estimator_depth
        = bounded(config, "model.mask_estimator_depth", family == Family::BandSplit ? 2 : 1, 1, 8);
    o.mlp_expansion_factor = bounded(config, "model.mlp_expansion_factor", 4, 1, 16);
    o.skip_connection = config.flag("model.skip_connection", false);
    // use_pope fails only when true, while stft_window_fn fails whenever present, whatever its
    // value.
    if (config.flag("model.use_pope", false))
        config.fail("model.use_pope", "(polar position embeddings) is not supported by this separator");
    if (config.find("model.stft_window_fn"))
        config.fail("model.stft_window_fn", "is not supported: this separator uses the Hann window");
    // The rotary embedding turns features in pairs, so each head needs an even count.
    if (o.dim_head % 2 != 0)
        config.fail("model.dim_head", "must be even for the rotary position embeddings");

    // E.g. n_fft 2048 gives 1025 bins.
    const int64_t bins = o.stft_n_fft / 2 + 1;
    if (family == Family::BandSplit) {
        o.freqs_per_bands = config.integers("model.freqs_per_bands");
        // The size check comes first, so min_element never runs on an empty list.
        if (o.freqs_per_bands.size() < 2 || o.freqs_per_bands.size() > 1024)
            config.fail("model.freqs_per_bands", "must list 2 to 1024 bands");
        if (*std::min_element(o.freqs_per_bands.begin(), o.freqs_per_bands.end()) < 1)
            config.fail("model.freqs_per_bands", "must list positive band widths");
        const int64_t sum = std::accumulate(o.freqs_per_bands.begin(), o.freqs_per_bands.end(), int64_t {0});
        // The band widths must cover the bins exactly: for n_fft 2048 they must add up to 1025.
        if (sum != bins)
            config.fail("model.freqs_per_bands",
                "adds up to " + std::to_string(sum) + " frequencies where the STFT gives "
                    + std::to_string(bins));
    } else {
        o.num_bands = bounded(config, "model.num_bands", 60, 2, 1024);
        // This rate sets the mel filterbank and is separate from audio.sample_rate read below.
        o.sample_rate = bounded(config, "model.sample_rate", 44100, 8000, 384000);
        o.match_input_audio_length = config.flag("model.match_input_audio_length", false);
    }

    o.audioSampleRate = bounded(config, "audio.sample_rate", 44100, 8000, 384000);
    // inference.chunk_size wins when both sections give one.
    const std::string chunkPath
        = config.find("inference.chunk_size") ? "inference.chunk_size" : "audio.chunk_size";
    // A chunk is at least one FFT long (and at least 10 samples) and at most 2^26 samples.
    o.chunkSize = required(config, chunkPath, std::max<int64_t>(o.stft_n_fft, 10), int64_t {1} << 26);
    o.numOverlap = required(config, "inference.num_overlap", 1, 64);
    // Integer division: a chunk of 352800 allows numOverlap up to 35280.
    if (o.numOverlap > o.chunkSize / 10)
        config.fail("inference.num_overlap", "leaves chunks shorter than their fades");
    // Without length matching, the Mel-Band output length follows the hop: hop 441 with chunk
    // 352800 (800 hops) passes, while 352000 fails.
    if (family == Family::MelBand && !o.match_input_audio_length && o.chunkSize % o.stft_hop_length != 0)
        config.fail(
            chunkPath, "must be a multiple of model.stft_hop_length (the model's output is that long)");
    if (config.flag("inference.normalize", false))
        config.fail("inference.normalize", "(whole-song normalisation) is not supported by this separator");

    // An empty target means the model computes every listed instrument.
    const std::string target = config.text("training.target_instrument", "");
    const std::vector<std::string> instruments = config.texts("training.instruments");
    if (instruments.empty())
        config.fail("training.instruments", "names no stem");
    o.stems = target.empty() ? instruments : std::vector<std::string> {target};
    // The number of named stems must equal num_stems, and the error names whichever field supplied
    // the names.
    if (static_cast<int64_t>(o.stems.size()) != o.num_stems)
        config.fail(target.empty() ? "training.instruments" : "training.target_instrument",
            "names " + std::to_string(o.stems.size()) + " stem(s) where model.num_stems is "
                + std::to_string(o.num_stems));
    if (o.stems.size() == 1) {
        // The rest of the mix, named as the trainer names the model's other instrument.
        o.complement = "other";
        // Only a two-instrument list containing the stem supplies a name: [vocals, instrumental]
        // with target vocals gives instrumental, while three instruments keep other.
        if (instruments.size() == 2 && (instruments[0] == o.stems[0] || instruments[1] == o.stems[0]))
            o.complement = instruments[0] == o.stems[0] ? instruments[1] : instruments[0];
        // A list such as [vocals, vocals] would name the complement after the stem itself, so
        // other is used instead.
        if (o.complement == o.stems[0])
            o.complement = "other";
    }
    return o;
}

} // namespace vela::neural
