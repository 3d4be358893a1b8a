// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/mdx23c/TfcTdfNet.h"

#include "neural/mdx23c/NormAct.h"

#include <torch/torch.h>

namespace vela::neural::mdx23c {

namespace {

torch::nn::Conv2d conv1x1(int64_t in, int64_t out)
{
    return torch::nn::Conv2d(torch::nn::Conv2dOptions(in, out, 1).bias(false));
}

} // namespace

TfcTdfNetImpl::TfcTdfNetImpl(const MDX23COptions& o)
    : m_options(o)
    , m_stft(StftOptions {o.n_fft, o.hop_length, o.n_fft, false})
{
    const int64_t k = o.num_subbands;
    // Every sub-band of every audio channel contributes a real and an imaginary plane. For
    // example, 4 sub-bands of stereo give 16 channels.
    const int64_t dimC = k * o.num_channels * 2;
    const int64_t g = o.growth;
    const int64_t l = o.num_blocks_per_scale;
    const int64_t bn = o.bottleneck_factor;
    int64_t c = o.model_channels;
    // Bins per sub-band, for example a dim_f of 1024 cut into 4 gives 256.
    int64_t f = o.dim_f / k;

    first_conv = register_module("first_conv", conv1x1(dimC, c));
    // Each scale processes at `c` channels and `f` bins, then downscales to c + g channels and f /
    // scale_f bins. With c 128, g 128, f 256 and scale_f 2, two scales end at 384 channels and 64
    // bins.
    for (int64_t i = 0; i < o.num_scales; ++i) {
        // A plain Module wrapper makes the parameter names encoder_blocks.i.tfc_tdf and
        // encoder_blocks.i.downscale.
        auto block = std::make_shared<torch::nn::Module>();
        m_encoderTfc.push_back(block->register_module("tfc_tdf", TfcTdf(c, c, l, f, bn, o.norm, o.act)));
        m_downscale.push_back(block->register_module("downscale",
            Rescale(RescaleImpl::Direction::Down, c, c + g, o.scale_t, o.scale_f, o.norm, o.act)));
        encoder_blocks->push_back(block);
        f /= o.scale_f;
        c += g;
    }
    bottleneck_block = register_module("bottleneck_block", TfcTdf(c, c, l, f, bn, o.norm, o.act));
    for (int64_t i = 0; i < o.num_scales; ++i) {
        auto block = std::make_shared<torch::nn::Module>();
        m_upscale.push_back(block->register_module(
            "upscale", Rescale(RescaleImpl::Direction::Up, c, c - g, o.scale_t, o.scale_f, o.norm, o.act)));
        f *= o.scale_f;
        c -= g;
        // Upscale has already lowered `c`, and the skip of `c` channels is concatenated, so the
        // decoder block takes 2 * c.
        m_decoderTfc.push_back(block->register_module("tfc_tdf", TfcTdf(2 * c, c, l, f, bn, o.norm, o.act)));
        decoder_blocks->push_back(block);
    }
    register_module("encoder_blocks", encoder_blocks);
    register_module("decoder_blocks", decoder_blocks);

    // The first convolution takes `c + dimC` channels because the sub-band mix is concatenated in
    // front of the decoder output.
    final_conv->push_back(conv1x1(c + dimC, c));
    appendAct(final_conv, o.act);
    // The output holds one set of `dimC` channels for each source.
    final_conv->push_back(conv1x1(c, static_cast<int64_t>(o.sources.size()) * dimC));
    register_module("final_conv", final_conv);
}

torch::Tensor TfcTdfNetImpl::stft(const torch::Tensor& audio) const
{
    // (b, c, samples) -> (b, c * 2, dim_f, frames): real and imaginary parts as channels.
    torch::Tensor x = torch::view_as_real(m_stft.forward(audio)).permute({0, 1, 4, 2, 3});
    // The permute put real/imaginary right after the audio channel, so the merged channel order is
    // ch0 real, ch0 imaginary, ch1 real, and so on.
    x = x.reshape({audio.size(0), audio.size(1) * 2, x.size(3), x.size(4)});
    // Only the lowest `dim_f` bins are kept.
    return x.narrow(2, 0, m_options.dim_f);
}

torch::Tensor TfcTdfNetImpl::istft(const torch::Tensor& spec) const
{
    // spec: (b, sources, channels * 2, dim_f, frames); bins above dim_f are silent.
    const int64_t b = spec.size(0), s = spec.size(1), c2 = spec.size(2), f = spec.size(3), t = spec.size(4);
    const int64_t n = m_stft.bins();
    // The padding spec pads the last axis (time) by nothing and the bin axis from `f` up to the
    // full `n` bins with zeros.
    torch::Tensor x = torch::constant_pad_nd(spec, {0, 0, 0, n - f});
    // Channels are split back into (channel, real/imaginary) with that pair moved last. The
    // contiguous copy gives the unit stride view_as_complex needs.
    x = x.reshape({b, s, c2 / 2, 2, n, t}).permute({0, 1, 2, 4, 5, 3}).contiguous();
    return m_stft.inverse(torch::view_as_complex(x));
}

torch::Tensor TfcTdfNetImpl::forward(const torch::Tensor& audio)
{
    const int64_t k = m_options.num_subbands;
    torch::Tensor x = stft(audio);
    // Complex-as-channels to channel-wise sub-bands: the frequency axis is cut into k parts.
    const int64_t b = x.size(0), c = x.size(1), f = x.size(2), t = x.size(3);
    // The bin axis is split as k × f/k with k next to the channel, so channel index = channel * k
    // + band. `f` must divide by k.
    x = x.reshape({b, c * k, f / k, t});
    const torch::Tensor mix = x;
    const torch::Tensor firstConvOut = first_conv(x);
    // Time and frequency swap so the TDF Linear layers act on frequency, the last axis.
    // `firstConvOut` is kept for the product after the decoder.
    x = firstConvOut.transpose(-1, -2);

    std::vector<torch::Tensor> skips;
    for (size_t i = 0; i < m_encoderTfc.size(); ++i) {
        x = m_encoderTfc[i]->forward(x);
        // Skips are stored before downscaling and popped last-in-first-out, so the deepest skip
        // meets the first decoder step.
        skips.push_back(x);
        x = m_downscale[i]->forward(x);
    }
    x = bottleneck_block->forward(x);
    for (size_t i = 0; i < m_decoderTfc.size(); ++i) {
        x = m_upscale[i]->forward(x);
        x = torch::cat({x, skips.back()}, 1);
        skips.pop_back();
        x = m_decoderTfc[i]->forward(x);
    }
    // After swapping back to (batch, channels, freq, time), the decoder output is multiplied
    // elementwise by the first convolution's output, which has the same `c` channels.
    x = x.transpose(-1, -2).mul_(firstConvOut); // the reference's artefact reduction

    x = runSequence(final_conv, torch::cat({mix, x}, 1));
    // For example, 2 sources × 16 channels of 256 bins become 8 channels of 1024 bins when k is 4.
    x = x.reshape({b, x.size(1) / k, f, t}); // sub-bands back to the full frequency axis
    // The -1 resolves to audio channels × 2, the real/imaginary planes that istft splits again.
    x = x.reshape({b, static_cast<int64_t>(m_options.sources.size()), -1, f, t});
    return istft(x);
}

} // namespace vela::neural::mdx23c
