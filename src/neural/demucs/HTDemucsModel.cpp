// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/HTDemucsModel.h"

#include "neural/io/Checkpoint.h"
#include "neural/io/CheckpointError.h"
#include "neural/io/ModelSettings.h"
#include "neural/io/WeightShapes.h"

#include <c10/core/InferenceMode.h>

#include <cmath>
#include <map>
#include <set>

namespace vela::neural {

namespace {

using Kind = PickleValue::Kind;

// Reads the source names from a list or tuple of strings. A null value, an empty list, or any
// entry that is not a non-empty string makes it throw: the loop stops at the first bad item and
// the size check below then fails.
std::vector<std::string> sourceNames(const Checkpoint& c, const PickleValuePtr& v)
{
    std::vector<std::string> out;
    if (v && (v->kind == Kind::List || v->kind == Kind::Tuple))
        for (const auto& item : v->items) {
            if (!item || !item->isString() || item->text.empty())
                break;
            out.push_back(item->text);
        }
    if (out.empty() || (v && out.size() != v->items.size()))
        throw CheckpointError(c.path + " is not a usable model file: it names no sources");
    return out;
}

// The longest segment the published models were trained on is 15 s (released ones use 7.8 s);
// each second costs some hundred megabytes whatever the song's length.
constexpr double kMaxSegmentSeconds = 15;

// Builds the options from the checkpoint's settings, taking each from kwargs with the given
// default and range. The network built from them must still match the stored weights, which
// checkWidths and loadState verify afterwards.
HTDemucsOptions readOptions(const Checkpoint& c, const PickleValuePtr& args, const PickleValuePtr& kwargs)
{
    ModelSettings s(c.path, kwargs);
    HTDemucsOptions o;
    PickleValuePtr sources = s.get("sources");
    // A file may pass the sources positionally, as the first constructor argument, instead of by
    // keyword.
    if (!sources && args && !args->items.empty())
        sources = args->items[0];
    o.sources = sourceNames(c, sources);
    // The ranges hold the published models (4 or 6 sources, 48 channels growing twice over
    // 4 layers, 5 or 7 transformer layers, 7.8 s segments) with room to spare, and refuse
    // files whose network or segment would take memory no released model needs.
    if (o.sources.size() > 16)
        s.unsupported("sources", std::to_string(o.sources.size()) + " sources");
    o.audio_channels = s.integer("audio_channels", 2, 1, 2);
    o.channels = s.integer("channels", 48, 1, 128);
    o.channels_time = s.integer("channels_time", 0, 0, 128);
    o.growth = s.number("growth", 2, 1, 4);
    o.nfft = s.integer("nfft", 4096, 256, 16384);
    // A power of two has a single bit set, so n & (n - 1) is zero: 4096 & 4095 == 0, while 3000 &
    // 2999 is not.
    s.require("nfft", (o.nfft & (o.nfft - 1)) == 0, std::to_string(o.nfft));
    o.cac = s.flag("cac", true);
    // Only complex-as-channels spectrograms are handled, so a file with cac set to False is
    // refused.
    s.require("cac", o.cac, "False");
    o.depth = s.integer("depth", 4, 1, 6);
    o.rewrite = s.flag("rewrite", true);
    auto multi = s.get("multi_freqs");
    // Only the single-band layout is supported: multi_freqs must be missing, None or an empty
    // list.
    s.require("multi_freqs", !multi || multi->kind == Kind::None || multi->items.empty(), "a list of bands");
    o.freq_emb = s.number("freq_emb", 0.2, -1e6, 1e6);
    o.emb_scale = s.number("emb_scale", 10, -1e6, 1e6);
    o.kernel_size = s.integer("kernel_size", 8, 1, 16);
    o.time_stride = s.integer("time_stride", 2, 1, 8);
    o.stride = s.integer("stride", 4, 2, 8);
    o.context = s.integer("context", 1, 0, 4);
    o.context_enc = s.integer("context_enc", 0, 0, 4);
    o.norm_starts = s.integer("norm_starts", 4, 0, 1 << 20);
    o.norm_groups = s.integer("norm_groups", 4, 1, 64);
    o.dconv_mode = s.integer("dconv_mode", 1, 0, 3);
    o.dconv_depth = s.integer("dconv_depth", 2, 0, 4);
    o.dconv_comp = s.number("dconv_comp", 8, 1, 64);
    o.bottom_channels = s.integer("bottom_channels", 0, 0, 2048);
    o.t_layers = s.integer("t_layers", 5, 0, 16);
    o.t_hidden_scale = s.number("t_hidden_scale", 4.0, 0.25, 8);
    o.t_heads = s.integer("t_heads", 8, 1, 32);
    o.t_norm_in = s.flag("t_norm_in", true);
    o.t_norm_in_group = s.integer("t_norm_in_group", 0, 0, 64);
    o.t_group_norm = s.integer("t_group_norm", 0, 0, 64);
    o.t_norm_first = s.flag("t_norm_first", true);
    o.t_norm_out = s.integer("t_norm_out", 1, 0, 64);
    o.t_max_period = s.number("t_max_period", 10000.0, 1, 1e12);
    o.t_layer_scale = s.flag("t_layer_scale", true);
    o.t_gelu = s.flag("t_gelu", true);
    o.t_weight_pos_embed = s.number("t_weight_pos_embed", 1.0, -1e6, 1e6);
    o.t_cross_first = s.flag("t_cross_first", false);
    o.samplerate = s.integer("samplerate", 44100, 8000, 192000);
    o.use_train_segment = s.flag("use_train_segment", true);
    // The widest layer, which the transformer works at unless bottom_channels sets its width.
    const double widest = static_cast<double>(std::max(o.channels, o.channels_time))
        * std::pow(o.growth, static_cast<double>(o.depth - 1));
    // With the defaults this is max(48, 0) * 2^(4 - 1) = 384 channels, well under the 2048 limit.
    if (widest > 2048)
        s.unsupported(
            "channels", std::to_string(o.channels) + " growing to " + std::to_string(int64_t(widest)));

    // Inference-time behaviour that differs from the released models is refused, not guessed.
    const std::string emb = s.text("t_emb", "sin");
    s.require("t_emb", emb == "sin", emb);
    s.require("t_sin_random_shift", s.integer("t_sin_random_shift", 0, 0, 1 << 16) == 0, "random shifts");
    s.require("t_sparse_self_attn", !s.flag("t_sparse_self_attn", false), "True");
    s.require("t_sparse_cross_attn", !s.flag("t_sparse_cross_attn", false), "True");

    // The segment comes in one of three forms: absent or None (10 s), a fraction whose numerator
    // and denominator are kept exactly, or a plain int or float in seconds.
    auto segment = s.get("segment");
    if (!segment || segment->kind == Kind::None) {
        o.segment_num = 10;
        o.segment_den = 1;
    } else if (segment->kind == Kind::Float && segment->denominator) {
        o.segment_num = segment->integer;
        o.segment_den = segment->denominator;
    } else if (segment->kind == Kind::Float || segment->kind == Kind::Int) {
        // A plain number: the frame count is int(segment * samplerate), as the reference computes it.
        const double seconds
            = segment->kind == Kind::Int ? static_cast<double>(segment->integer) : segment->number;
        if (!(seconds > 0 && seconds <= kMaxSegmentSeconds))
            s.unsupported("segment", std::to_string(seconds));
        // The cast truncates as int() does. For example, 10.0 s at 44100 Hz gives 441000 frames
        // over a denominator of 44100, exactly 10 s.
        o.segment_num = static_cast<int64_t>(seconds * static_cast<double>(o.samplerate));
        o.segment_den = o.samplerate;
    } else {
        s.wrongType("segment");
    }
    // Checks all three paths together. The fraction must be positive and at most 15 s long, and it
    // must hold at least one FFT window of frames: 10 s at 44100 Hz gives 441000 ≥ 4096.
    if (o.segment_num <= 0 || o.segment_den <= 0 || o.segmentSeconds() > kMaxSegmentSeconds
        || o.trainingLength() < o.nfft)
        s.unsupported("segment", std::to_string(o.segmentSeconds()) + " s");
    return o;
}

// The widths the settings give each layer, checked against the weights before the network is
// built (as the network's constructor derives them).
void checkWidths(const HTDemucsOptions& o, const WeightShapes& weights)
{
    // Follows the network constructor's width arithmetic layer by layer. The Z widths belong to
    // the spectral branch, whose input has twice the audio channels (real and imaginary parts);
    // the others belong to the time branch.
    const int64_t sources = static_cast<int64_t>(o.sources.size());
    int64_t chin = o.audio_channels;
    int64_t chinZ = chin * 2;
    int64_t chout = o.channels_time ? o.channels_time : o.channels;
    int64_t choutZ = o.channels;
    int64_t freqs = o.nfft / 2;
    for (int64_t index = 0; index < o.depth; ++index) {
        const bool freq = freqs > 1;
        // Once the frequency axis fits in one kernel, the spectral layer collapses it to a single
        // bin, and both branches share one width from then on.
        if (freq && freqs <= o.kernel_size) {
            choutZ = std::max(chout, choutZ);
            chout = choutZ;
        }
        const std::string layer = std::to_string(index);
        weights.expectLeading("encoder." + layer + ".conv.weight", {choutZ, chinZ});
        weights.expectLeading("decoder." + std::to_string(o.depth - 1 - index) + ".conv_tr.weight",
            {choutZ, index == 0 ? o.audio_channels * sources * 2 : chinZ});
        // The time encoder is expected only at depths where the spectral branch still has
        // frequencies.
        if (freq)
            weights.expectLeading("tencoder." + layer + ".conv.weight", {chout, chin});
        chin = chout;
        chinZ = choutZ;
        // Trace with the defaults: widths go 48, 96, 192, 384 and freqs go 2048, 512, 128, 32, 8,
        // so no layer collapses the frequency axis.
        chout = static_cast<int64_t>(o.growth * static_cast<double>(chout));
        choutZ = static_cast<int64_t>(o.growth * static_cast<double>(choutZ));
        if (freq)
            freqs = freqs <= o.kernel_size ? 1 : freqs / o.stride;
    }
    // The transformer works at the deepest spectral width (384 with the defaults), or at
    // bottom_channels when the upsampling convolution sets it.
    int64_t width = static_cast<int64_t>(
        static_cast<double>(o.channels) * std::pow(o.growth, static_cast<double>(o.depth - 1)));
    if (o.bottom_channels) {
        weights.expectLeading("channel_upsampler.weight", {o.bottom_channels, width});
        width = o.bottom_channels;
    }
    // The first transformer layer's feed-forward weight is hidden × width, e.g. 1536 × 384 for a
    // hidden scale of 4.
    if (o.t_layers > 0)
        weights.expectLeading("crosstransformer.layers.0.linear1.weight",
            {static_cast<int64_t>(static_cast<double>(width) * o.t_hidden_scale), width});
}

// Copies each network parameter, found by its dotted module name, from the stored tensors. A
// missing name, a shape mismatch, or a stored tensor that no parameter takes each throws.
void loadState(const Checkpoint& c, const WeightShapes& state, HTDemucs& net)
{
    const auto& weights = state.weights();
    std::set<std::string> used;
    // Parameters that require gradients cannot take an in-place copy while autograd records, so
    // recording is switched off for the copies.
    torch::NoGradGuard noGrad;
    for (auto& item : net->named_parameters(true)) {
        const std::string& name = item.key();
        torch::Tensor& param = item.value();
        auto it = weights.find(name);
        if (it == weights.end())
            throw CheckpointError(c.path + " lacks the model weight " + name);
        if (it->second->sizes() != param.sizes())
            throw CheckpointError(c.path + " has the model weight " + name + " of shape "
                + WeightShapes::shapeText(it->second->sizes()) + " where "
                + WeightShapes::shapeText(param.sizes()) + " is expected");
        param.copy_(*it->second);
        used.insert(name);
    }
    // Left-over weights mean the settings built a smaller network than the file describes.
    for (const auto& [name, tensor] : weights)
        if (!used.count(name))
            throw CheckpointError(c.path + " has the unexpected model weight " + name
                + "; its settings do not match its weights");
}

} // namespace

std::shared_ptr<HTDemucsModel> HTDemucsModel::fromCheckpoint(const Checkpoint& c)
{
    const PickleValuePtr& root = c.root;
    // The checkpoint root must be a dict that names the model class as a pickled global; only
    // demucs.htdemucs.HTDemucs is accepted.
    if (!root || root->kind != Kind::Dict)
        throw CheckpointError(c.path + " is not a model file");
    const PickleValuePtr klass = root->get("klass");
    if (!klass || klass->kind != Kind::Global)
        throw CheckpointError(c.path + " is not a model file");
    if (!klass->isGlobal("demucs.htdemucs", "HTDemucs"))
        throw CheckpointError(c.path + " holds a model of another kind (" + klass->describe()
            + "), which the built-in separator does not support");
    HTDemucsOptions options = readOptions(c, root->get("args"), root->get("kwargs"));
    const PickleValuePtr state = root->get("state");
    // A quantized state does not hold plain float tensors of the parameters' shapes, which
    // loadState copies one to one.
    if (state && state->get("__quantized"))
        throw CheckpointError(
            c.path + " holds a quantized model, which the built-in separator does not support");
    const WeightShapes weights(c, state);
    // Checking widths before construction turns a mismatch between settings and weights into an
    // error that names the weight.
    checkWidths(options, weights);
    HTDemucs net {nullptr};
    try {
        net = HTDemucs(options);
    } catch (const c10::Error&) {
        throw CheckpointError(c.path + " has model settings that do not fit together");
    }
    loadState(c, weights, net);
    // Switches every module to evaluation mode for inference.
    net->eval();
    return std::shared_ptr<HTDemucsModel>(new HTDemucsModel(std::move(options), std::move(net)));
}

torch::Tensor HTDemucsModel::forward(const torch::Tensor& mix) const
{
    // Inference mode turns off gradient tracking for everything the forward pass computes.
    c10::InferenceMode inference;
    return m_net->forward(mix);
}

} // namespace vela::neural
