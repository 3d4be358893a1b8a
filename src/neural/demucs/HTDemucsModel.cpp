// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/HTDemucsModel.h"

#include "neural/io/Checkpoint.h"
#include "neural/io/CheckpointError.h"

#include <c10/core/InferenceMode.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

namespace vela::neural {

namespace {

using Kind = PickleValue::Kind;

class Settings
{
public:
    Settings(const Checkpoint& c, PickleValuePtr kwargs)
        : m_path(c.path)
        , m_kwargs(std::move(kwargs))
    {
    }

    [[noreturn]] void unsupported(const std::string& name, const std::string& value) const
    {
        throw CheckpointError(m_path + " uses a model setting the built-in separator does not support ("
            + name + " = " + value + ")");
    }
    [[noreturn]] void wrongType(const std::string& name) const
    {
        throw CheckpointError(
            m_path + " is not a usable model file: its setting " + name + " has the wrong type");
    }

    PickleValuePtr get(const std::string& name) const { return m_kwargs ? m_kwargs->get(name) : nullptr; }

    int64_t integer(const std::string& name, int64_t fallback, int64_t min, int64_t max) const
    {
        auto v = get(name);
        if (!v || v->kind == Kind::None)
            return fallback;
        int64_t out = 0;
        if (v->kind == Kind::Int)
            out = v->integer;
        else if (v->kind == Kind::Bool)
            out = v->boolean;
        else if (v->kind == Kind::Float && v->denominator == 0 && std::floor(v->number) == v->number
            && std::abs(v->number) < 1e15)
            out = static_cast<int64_t>(v->number);
        else
            wrongType(name);
        if (out < min || out > max)
            unsupported(name, std::to_string(out));
        return out;
    }

    double number(const std::string& name, double fallback, double min, double max) const
    {
        auto v = get(name);
        if (!v || v->kind == Kind::None)
            return fallback;
        double out = 0;
        if (v->kind == Kind::Int)
            out = static_cast<double>(v->integer);
        else if (v->kind == Kind::Float)
            out = v->number;
        else if (v->kind == Kind::Bool)
            out = v->boolean;
        else
            wrongType(name);
        if (!(out >= min && out <= max))
            unsupported(name, std::to_string(out));
        return out;
    }

    bool flag(const std::string& name, bool fallback) const
    {
        auto v = get(name);
        if (!v || v->kind == Kind::None)
            return fallback;
        if (v->kind == Kind::Bool)
            return v->boolean;
        if (v->kind == Kind::Int)
            return v->integer != 0;
        wrongType(name);
    }

    std::string text(const std::string& name, const std::string& fallback) const
    {
        auto v = get(name);
        if (!v || v->kind == Kind::None)
            return fallback;
        if (!v->isString())
            wrongType(name);
        return v->text;
    }

    /// Settings that only matter for training or for options this build refuses.
    void require(const std::string& name, bool ok, const std::string& shown) const
    {
        if (!ok)
            unsupported(name, shown);
    }

private:
    std::string m_path;
    PickleValuePtr m_kwargs;
};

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

HTDemucsOptions readOptions(const Checkpoint& c, const PickleValuePtr& args, const PickleValuePtr& kwargs)
{
    Settings s(c, kwargs);
    HTDemucsOptions o;
    PickleValuePtr sources = s.get("sources");
    if (!sources && args && !args->items.empty())
        sources = args->items[0];
    o.sources = sourceNames(c, sources);
    if (o.sources.size() > 64)
        s.unsupported("sources", std::to_string(o.sources.size()) + " sources");

    constexpr int64_t kBig = 1 << 16;
    o.audio_channels = s.integer("audio_channels", 2, 1, 64);
    o.channels = s.integer("channels", 48, 1, kBig);
    o.channels_time = s.integer("channels_time", 0, 0, kBig);
    o.growth = s.number("growth", 2, 1, 16);
    o.nfft = s.integer("nfft", 4096, 16, kBig);
    s.require("nfft", (o.nfft & (o.nfft - 1)) == 0, std::to_string(o.nfft));
    o.cac = s.flag("cac", true);
    s.require("cac", o.cac, "False");
    o.depth = s.integer("depth", 4, 1, 12);
    o.rewrite = s.flag("rewrite", true);
    auto multi = s.get("multi_freqs");
    s.require("multi_freqs", !multi || multi->kind == Kind::None || multi->items.empty(), "a list of bands");
    o.freq_emb = s.number("freq_emb", 0.2, -1e6, 1e6);
    o.emb_scale = s.number("emb_scale", 10, -1e6, 1e6);
    o.kernel_size = s.integer("kernel_size", 8, 1, 64);
    o.time_stride = s.integer("time_stride", 2, 1, 64);
    o.stride = s.integer("stride", 4, 2, 64);
    o.context = s.integer("context", 1, 0, 16);
    o.context_enc = s.integer("context_enc", 0, 0, 16);
    o.norm_starts = s.integer("norm_starts", 4, 0, 1 << 20);
    o.norm_groups = s.integer("norm_groups", 4, 1, kBig);
    o.dconv_mode = s.integer("dconv_mode", 1, 0, 3);
    o.dconv_depth = s.integer("dconv_depth", 2, -16, 16);
    o.dconv_comp = s.number("dconv_comp", 8, 1e-3, 1e6);
    o.bottom_channels = s.integer("bottom_channels", 0, 0, kBig);
    o.t_layers = s.integer("t_layers", 5, 0, 64);
    o.t_hidden_scale = s.number("t_hidden_scale", 4.0, 1e-3, 64);
    o.t_heads = s.integer("t_heads", 8, 1, 1024);
    o.t_norm_in = s.flag("t_norm_in", true);
    o.t_norm_in_group = s.integer("t_norm_in_group", 0, 0, kBig);
    o.t_group_norm = s.integer("t_group_norm", 0, 0, kBig);
    o.t_norm_first = s.flag("t_norm_first", true);
    o.t_norm_out = s.integer("t_norm_out", 1, 0, kBig);
    o.t_max_period = s.number("t_max_period", 10000.0, 1, 1e12);
    o.t_layer_scale = s.flag("t_layer_scale", true);
    o.t_gelu = s.flag("t_gelu", true);
    o.t_weight_pos_embed = s.number("t_weight_pos_embed", 1.0, -1e6, 1e6);
    o.t_cross_first = s.flag("t_cross_first", false);
    o.samplerate = s.integer("samplerate", 44100, 1000, 1000000);
    o.use_train_segment = s.flag("use_train_segment", true);

    // Inference-time behaviour that differs from the released models is refused, not guessed.
    const std::string emb = s.text("t_emb", "sin");
    s.require("t_emb", emb == "sin", emb);
    s.require("t_sin_random_shift", s.integer("t_sin_random_shift", 0, 0, kBig) == 0, "random shifts");
    s.require("t_sparse_self_attn", !s.flag("t_sparse_self_attn", false), "True");
    s.require("t_sparse_cross_attn", !s.flag("t_sparse_cross_attn", false), "True");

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
        if (!(seconds > 0 && seconds <= 3600))
            s.unsupported("segment", std::to_string(seconds));
        o.segment_num = static_cast<int64_t>(seconds * static_cast<double>(o.samplerate));
        o.segment_den = o.samplerate;
    } else {
        s.wrongType("segment");
    }
    if (o.segment_num <= 0 || o.segment_den <= 0 || o.segmentSeconds() > 3600 || o.trainingLength() < o.nfft)
        s.unsupported("segment", std::to_string(o.segmentSeconds()) + " s");
    return o;
}

std::string shapeText(c10::IntArrayRef sizes)
{
    std::ostringstream out;
    out << '[';
    for (size_t i = 0; i < sizes.size(); ++i)
        out << (i ? ", " : "") << sizes[i];
    out << ']';
    return out.str();
}

void loadState(const Checkpoint& c, const PickleValuePtr& state, HTDemucs& net)
{
    if (!state || state->kind != Kind::Dict)
        throw CheckpointError(c.path + " is not a usable model file: it holds no model weights");
    if (state->get("__quantized"))
        throw CheckpointError(
            c.path + " holds a quantized model, which the built-in separator does not support");
    std::map<std::string, const torch::Tensor*> weights;
    for (const auto& [key, value] : state->entries) {
        if (!key || !key->isString())
            throw CheckpointError(c.path + " is not a usable model file: a weight has no name");
        if (!value || value->kind != Kind::Tensor)
            throw CheckpointError(
                c.path + " is not a usable model file: the weight " + key->text + " is not a tensor");
        weights[key->text] = &c.tensors.at(static_cast<size_t>(value->integer));
    }
    std::set<std::string> used;
    torch::NoGradGuard noGrad;
    for (auto& item : net->named_parameters(true)) {
        const std::string& name = item.key();
        torch::Tensor& param = item.value();
        auto it = weights.find(name);
        if (it == weights.end())
            throw CheckpointError(c.path + " lacks the model weight " + name);
        if (it->second->sizes() != param.sizes())
            throw CheckpointError(c.path + " has the model weight " + name + " of shape "
                + shapeText(it->second->sizes()) + " where " + shapeText(param.sizes()) + " is expected");
        param.copy_(*it->second);
        used.insert(name);
    }
    for (const auto& [name, tensor] : weights)
        if (!used.count(name))
            throw CheckpointError(c.path + " has the unexpected model weight " + name
                + "; its settings do not match its weights");
}

} // namespace

std::shared_ptr<HTDemucsModel> HTDemucsModel::fromCheckpoint(const Checkpoint& c)
{
    const PickleValuePtr& root = c.root;
    if (!root || root->kind != Kind::Dict)
        throw CheckpointError(c.path + " is not a model file");
    const PickleValuePtr klass = root->get("klass");
    if (!klass || klass->kind != Kind::Global)
        throw CheckpointError(c.path + " is not a model file");
    if (!klass->isGlobal("demucs.htdemucs", "HTDemucs"))
        throw CheckpointError(c.path + " holds a model of another kind (" + klass->describe()
            + "), which the built-in separator does not support");
    HTDemucsOptions options = readOptions(c, root->get("args"), root->get("kwargs"));
    HTDemucs net {nullptr};
    try {
        net = HTDemucs(options);
    } catch (const c10::Error&) {
        throw CheckpointError(c.path + " has model settings that do not fit together");
    }
    loadState(c, root->get("state"), net);
    net->eval();
    return std::shared_ptr<HTDemucsModel>(new HTDemucsModel(std::move(options), std::move(net)));
}

torch::Tensor HTDemucsModel::forward(const torch::Tensor& mix) const
{
    c10::InferenceMode inference;
    return m_net->forward(mix);
}

} // namespace vela::neural
