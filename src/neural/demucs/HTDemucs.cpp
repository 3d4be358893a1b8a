// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/HTDemucs.h"

#include <torch/nn/functional/padding.h>

#include <cmath>

namespace vela::neural {

namespace F = torch::nn::functional;
using torch::indexing::Ellipsis;
using torch::indexing::None;
using torch::indexing::Slice;

namespace {

// Reflect padding that also works when the signal is shorter than the padding: zeros are
// added on the right first, as the model was trained with.
torch::Tensor pad1dReflect(torch::Tensor x, int64_t left, int64_t right)
{
    // Reflect padding needs each pad to be shorter than the signal. When it is not, extra = maxPad
    // - length + 1 zeros are added, right side first. Example: length 3 with left and right 6
    // gives extra 4, all on the right. The reflection is then 6 left and 2 right over a length-7
    // signal.
    const int64_t length = x.size(-1);
    const int64_t maxPad = std::max(left, right);
    if (length <= maxPad) {
        const int64_t extra = maxPad - length + 1;
        const int64_t extraRight = std::min(right, extra);
        const int64_t extraLeft = extra - extraRight;
        left -= extraLeft;
        right -= extraRight;
        x = F::pad(x, F::PadFuncOptions({extraLeft, extraRight}));
    }
    return F::pad(x, F::PadFuncOptions({left, right}).mode(torch::kReflect));
}

// Rounds up for positive b, e.g. ceilDiv(10, 4) = 3.
int64_t ceilDiv(int64_t a, int64_t b)
{
    return (a + b - 1) / b;
}

} // namespace

// The hop is a quarter of the FFT size, e.g. nfft 4096 gives 1024; spec, ispec and the window all
// depend on it.
HTDemucsImpl::HTDemucsImpl(const HTDemucsOptions& o)
    : m_o(o)
    , m_hop(o.nfft / 4)
{
    m_window = torch::hann_window(o.nfft);
    const int64_t S = static_cast<int64_t>(o.sources.size());
    int64_t chin = o.audio_channels;
    // With complex-as-channels, real and imaginary parts are separate channels, doubling the
    // spectral input width.
    int64_t chinZ = chin * (o.cac ? 2 : 1);
    int64_t chout = o.channels_time ? o.channels_time : o.channels;
    int64_t choutZ = o.channels;
    // Starts at nfft/2 because spec drops the top bin of the nfft/2+1 it computes.
    int64_t freqs = o.nfft / 2;
    std::vector<HDecLayer> decoder, tdecoder;

    // Each depth adds one spectral encoder and decoder, plus time-branch ones while a frequency
    // axis remains. Decoders are collected in reverse order.
    for (int64_t index = 0; index < o.depth; ++index) {
        HLayerOptions kw;
        kw.norm = index >= o.norm_starts;
        kw.freq = freqs > 1;
        kw.stride = o.stride;
        kw.kernelSize = o.kernel_size;
        if (!kw.freq) {
            kw.kernelSize = o.time_stride * 2;
            kw.stride = o.time_stride;
        }
        bool lastFreq = false;
        // When the remaining bins fit in one kernel, that kernel covers them all without padding,
        // so the frequency axis collapses to 1. Example: 8 bins with kernel 8 give one row. This
        // layer is where the branches merge.
        if (kw.freq && freqs <= o.kernel_size) {
            kw.kernelSize = freqs;
            kw.pad = false;
            lastFreq = true;
        }
        kw.rewrite = o.rewrite;
        kw.normGroups = o.norm_groups;
        kw.dconvDepth = o.dconv_depth;
        kw.dconvCompress = o.dconv_comp;
        kw.dconvLstm = index >= o.dconv_lstm;
        kw.dconvAttn = index >= o.dconv_attn;
        // Time-branch layers share norm, rewrite and residual settings but are always 1-D, with
        // the standard kernel, stride and padding.
        HLayerOptions kwt = kw;
        kwt.freq = false;
        kwt.kernelSize = o.kernel_size;
        kwt.stride = o.stride;
        kwt.pad = true;

        // At the merge the time output is added onto the spectral one, so both take the larger
        // channel count.
        if (lastFreq) {
            choutZ = std::max(chout, choutZ);
            chout = choutZ;
        }

        HLayerOptions enc = kw;
        enc.chin = chinZ;
        enc.chout = choutZ;
        // Bit 1 of dconv_mode enables residual branches in encoders; bit 2 enables them in
        // decoders.
        enc.dconv = o.dconv_mode & 1;
        enc.context = o.context_enc;
        m_encoder.push_back(HEncLayer(enc));
        if (kw.freq) {
            HLayerOptions tenc = kwt;
            tenc.chin = chin;
            tenc.chout = chout;
            tenc.dconv = o.dconv_mode & 1;
            tenc.context = o.context_enc;
            // The empty time encoder's output is injected into the spectral encoder instead of
            // being saved as a skip.
            tenc.empty = lastFreq;
            m_tencoder.push_back(HEncLayer(tenc));
        }
        // From here on chin means sources times audio channels, so the outermost decoders (built
        // just below) output every source's channels.
        if (index == 0) {
            chin = o.audio_channels * S;
            chinZ = chin * (o.cac ? 2 : 1);
        }
        HLayerOptions dec = kw;
        dec.chin = choutZ;
        dec.chout = chinZ;
        dec.dconv = o.dconv_mode & 2;
        dec.context = o.context;
        // Inserting at the front makes decoder[0] the innermost. Only the index-0 decoders are
        // marked last and skip the final GELU.
        decoder.insert(decoder.begin(), HDecLayer(dec, index == 0));
        if (kw.freq) {
            HLayerOptions tdec = kwt;
            tdec.chin = chout;
            tdec.chout = chin;
            tdec.dconv = o.dconv_mode & 2;
            tdec.empty = lastFreq;
            tdec.context = o.context;
            tdecoder.insert(tdecoder.begin(), HDecLayer(tdec, index == 0));
        }
        // Growth scales the next output width with truncation, e.g. 48 * 2 = 96.
        chin = chout;
        chinZ = choutZ;
        chout = static_cast<int64_t>(o.growth * static_cast<double>(chout));
        choutZ = static_cast<int64_t>(o.growth * static_cast<double>(choutZ));
        if (kw.freq)
            freqs = freqs <= o.kernel_size ? 1 : freqs / o.stride;
        // The embedding is sized after the first layer: one entry per remaining bin, with that
        // layer's output width.
        if (index == 0 && o.freq_emb != 0)
            m_freqEmb = register_module("freq_emb", ScaledEmbedding(freqs, chinZ, o.emb_scale));
    }
    m_decoder = std::move(decoder);
    m_tdecoder = std::move(tdecoder);
    // Registering the layers as lists gives their parameters names like encoder.N…, while the
    // vectors keep typed handles for forward.
    auto registerList = [this](const char* name, const auto& layers) {
        torch::nn::ModuleList list;
        for (const auto& layer : layers)
            list->push_back(layer.ptr());
        register_module(name, list);
    };
    registerList("encoder", m_encoder);
    registerList("decoder", m_decoder);
    registerList("tencoder", m_tencoder);
    registerList("tdecoder", m_tdecoder);

    // This is the innermost width computed from the options, e.g. 48 * 2^3 = 384 for depth 4,
    // truncated.
    int64_t transformerChannels = static_cast<int64_t>(
        static_cast<double>(o.channels) * std::pow(o.growth, static_cast<double>(o.depth - 1)));
    // With bottom_channels, 1x1 convolutions map each branch to and from the transformer's width
    // around it.
    if (o.bottom_channels) {
        auto conv = [](int64_t a, int64_t b) { return torch::nn::Conv1d(torch::nn::Conv1dOptions(a, b, 1)); };
        m_channelUpsampler
            = register_module("channel_upsampler", conv(transformerChannels, o.bottom_channels));
        m_channelDownsampler
            = register_module("channel_downsampler", conv(o.bottom_channels, transformerChannels));
        m_channelUpsamplerT
            = register_module("channel_upsampler_t", conv(transformerChannels, o.bottom_channels));
        m_channelDownsamplerT
            = register_module("channel_downsampler_t", conv(o.bottom_channels, transformerChannels));
        transformerChannels = o.bottom_channels;
    }
    if (o.t_layers > 0) {
        CrossTransformerOptions t;
        t.layer.dim = transformerChannels;
        t.layer.heads = o.t_heads;
        // Example: width 384 with scale 4 gives a 1536-wide feed-forward.
        t.layer.hidden = static_cast<int64_t>(static_cast<double>(transformerChannels) * o.t_hidden_scale);
        t.layer.groupNorm = o.t_group_norm;
        t.layer.normFirst = o.t_norm_first;
        t.layer.normOut = o.t_norm_out;
        t.layer.layerScale = o.t_layer_scale;
        t.layer.gelu = o.t_gelu;
        t.layers = o.t_layers;
        t.crossFirst = o.t_cross_first;
        t.normIn = o.t_norm_in;
        t.normInGroup = o.t_norm_in_group;
        t.maxPeriod = o.t_max_period;
        t.weightPosEmbed = o.t_weight_pos_embed;
        m_crosstransformer = register_module("crosstransformer", CrossTransformerEncoder(t));
    }
}

// Example: length 10000 with hop 1024 gives le 10 and pad 1536, plus 1776 more on the right, for
// 13312 samples. The centred STFT yields 13312 / 1024 + 1 = 14 frames, and frames 2 to 11 are
// kept.
torch::Tensor HTDemucsImpl::spec(const torch::Tensor& x) const
{
    // Padded so that the number of frames is exactly the length divided by the hop, which keeps
    // the spectral and time branches aligned.
    const int64_t length = x.size(-1);
    const int64_t le = ceilDiv(length, m_hop);
    const int64_t pad = m_hop / 2 * 3;
    const torch::Tensor padded = pad1dReflect(x, pad, pad + le * m_hop - length);
    const auto shape = padded.sizes().vec();
    torch::Tensor z = torch::stft(padded.reshape({-1, shape.back()}), m_o.nfft, m_hop, m_o.nfft, m_window,
        /*center=*/true, "reflect", /*normalized=*/true, /*onesided=*/true,
        /*return_complex=*/true);
    // The leading axes restored here assume (B, C, length) input; the last bin is then dropped.
    z = z.view({shape[0], shape[1], z.size(-2), z.size(-1)});
    return z.index({Ellipsis, Slice(None, -1), Slice(2, 2 + le)});
}

torch::Tensor HTDemucsImpl::ispec(const torch::Tensor& zReal, int64_t length) const
{
    // zReal: (B, S, C, Fr, T, 2). One empty top bin and two frames each side, as `spec` removed.
    // One signal at a time, so the inverse transform's frame buffers (several times the output)
    // are one signal's, not every source's and channel's at once.
    const int64_t pad = m_hop / 2 * 3;
    // This is the padded length spec passed to the STFT, e.g. 10240 + 3072 = 13312 for length
    // 10000; the inverse is cut back from `pad`.
    const int64_t le = m_hop * ceilDiv(length, m_hop) + 2 * pad;
    const int64_t freqs = zReal.size(3) + 1, frames = zReal.size(4) + 4;
    // The FFT size is recovered from the bins, e.g. 2049 bins give 4096.
    const int64_t nfft = 2 * freqs - 2;
    const torch::Tensor signals = zReal.flatten(0, 2);
    torch::Tensor out = torch::empty({signals.size(0), length}, zReal.options());
    for (int64_t i = 0; i < signals.size(0); ++i) {
        // The padding pairs run from the last axis: none on real/imaginary, two zero frames each
        // side, one zero bin on top.
        const torch::Tensor z
            = torch::view_as_complex(torch::constant_pad_nd(signals[i], {0, 0, 2, 2, 0, 1}));
        TORCH_CHECK(z.size(0) == freqs && z.size(1) == frames, "unexpected spectrogram shape");
        const torch::Tensor x = torch::istft(z, nfft, m_hop, nfft, m_window, /*center=*/true,
            /*normalized=*/true, /*onesided=*/c10::nullopt, le);
        out[i].copy_(x.narrow(0, pad, length));
    }
    return out.view({zReal.size(0), zReal.size(1), zReal.size(2), length});
}

torch::Tensor HTDemucsImpl::forward(torch::Tensor mix)
{
    const int64_t length = mix.size(-1);
    int64_t lengthPrePad = 0;
    int64_t outLength = length;
    // Shorter inputs are zero-padded to the training length and cut back at the end, while longer
    // ones are rejected.
    if (m_o.use_train_segment) {
        outLength = m_o.trainingLength();
        TORCH_CHECK(length <= outLength, "segment longer than the model's training length");
        if (length < outLength) {
            lengthPrePad = length;
            mix = F::pad(mix, F::PadFuncOptions({0, outLength - length}));
        }
    }
    const torch::Tensor z = spec(mix);
    const int64_t B = z.size(0), C = z.size(1), Fq = z.size(2), T = z.size(3);
    // (B, C, Fr, T, 2) becomes (B, C, 2, Fr, T), merged so that each channel's real and imaginary
    // parts are adjacent channels.
    torch::Tensor x = torch::view_as_real(z).permute({0, 1, 4, 2, 3}).reshape({B, C * 2, Fq, T});

    // Both branches work on normalised input; the statistics scale the output back.
    const torch::Tensor mean = x.mean({1, 2, 3}, true);
    // The statistics span all but the batch axis and use the unbiased estimate; the 1e-5 keeps
    // silent input from dividing by zero.
    const torch::Tensor std = x.std({1, 2, 3}, true, true);
    x = (x - mean) / (1e-5 + std);
    torch::Tensor xt = mix;
    const torch::Tensor meant = xt.mean({1, 2}, true);
    const torch::Tensor stdt = xt.std({1, 2}, true, true);
    xt = (xt - meant) / (1e-5 + stdt);

    std::vector<torch::Tensor> saved, savedT;
    std::vector<int64_t> lengths, lengthsT;
    for (size_t idx = 0; idx < m_encoder.size(); ++idx) {
        // Lengths are recorded before each layer so that every decoder can restore its layer's
        // exact input length.
        lengths.push_back(x.size(-1));
        torch::Tensor inject;
        if (idx < m_tencoder.size()) {
            lengthsT.push_back(xt.size(-1));
            xt = m_tencoder[idx](xt);
            if (!m_tencoder[idx]->empty())
                savedT.push_back(xt);
            else
                inject = xt; // the branches have the same shape from here and merge
        }
        x = m_encoder[idx](x, inject);
        if (idx == 0 && m_freqEmb) {
            // Frequency embedding: lets the convolutions over frequency tell the bands apart.
            const torch::Tensor frs = torch::arange(x.size(-2), torch::kLong);
            // The embedding rows (Fr, C) are transposed to (C, Fr) and broadcast over batch and
            // time.
            const torch::Tensor emb = m_freqEmb(frs).t().unsqueeze(0).unsqueeze(-1).expand_as(x);
            x = x + m_o.freq_emb * emb;
        }
        saved.push_back(x);
    }

    if (m_crosstransformer) {
        const int64_t b = x.size(0), f = x.size(2), t = x.size(3);
        if (m_channelUpsampler) {
            // Frequency and time are flattened so that the 1x1 convolution acts on each position.
            x = m_channelUpsampler(x.reshape({b, x.size(1), f * t})).reshape({b, -1, f, t});
            xt = m_channelUpsamplerT(xt);
        }
        std::tie(x, xt) = m_crosstransformer(x, xt);
        if (m_channelDownsampler) {
            x = m_channelDownsampler(x.reshape({b, x.size(1), f * t})).reshape({b, -1, f, t});
            xt = m_channelDownsamplerT(xt);
        }
    }

    if (m_o.decode_from_zeros)
        x = torch::zeros_like(x);

    // There are fewer time decoders, so they pair with the outer spectral decoders. Example: 5 and
    // 4 give offset 1, and tdecoder[0] runs after decoder[1].
    const size_t offset = m_decoder.size() - m_tdecoder.size();
    for (size_t idx = 0; idx < m_decoder.size(); ++idx) {
        torch::Tensor skip = saved.back();
        saved.pop_back();
        // Handed over, so the layer can free them once summed (the outer layers' are the widest).
        auto [out, pre] = m_decoder[idx](std::move(x), std::move(skip), lengths.back());
        lengths.pop_back();
        x = out;
        if (idx >= offset) {
            auto& tdec = m_tdecoder[idx - offset];
            const int64_t lengthT = lengthsT.back();
            lengthsT.pop_back();
            // The time branch splits off from the spectral decoder's pre-upsampling tensor once
            // its single frequency row is dropped.
            if (tdec->empty()) {
                TORCH_CHECK(pre.size(2) == 1, "branches part with more than one frequency");
                xt = tdec(pre.select(2, 0), torch::Tensor(), lengthT).first;
            } else {
                torch::Tensor skipT = savedT.back();
                savedT.pop_back();
                xt = tdec(std::move(xt), std::move(skipT), lengthT).first;
            }
        }
    }

    const int64_t S = static_cast<int64_t>(m_o.sources.size());
    x = x.view({B, S, -1, Fq, T});
    // The spectral statistics, broadcast over sources, undo the normalisation.
    x = x * std.unsqueeze(1) + mean.unsqueeze(1);
    // Complex as channels: (B, S, C, 2, Fr, T) -> (B, S, C, Fr, T, 2).
    const torch::Tensor zout = x.view({B, S, -1, 2, Fq, T}).permute({0, 1, 2, 4, 5, 3});
    x = ispec(zout, outLength);

    // The time output is denormalised with its own statistics and added to the spectral branch's
    // waveform.
    xt = xt.view({B, S, -1, outLength});
    xt = xt * stdt.unsqueeze(1) + meant.unsqueeze(1);
    x = xt + x;
    // The training-length padding is removed.
    if (lengthPrePad)
        x = x.index({Ellipsis, Slice(None, lengthPrePad)});
    return x;
}

} // namespace vela::neural
