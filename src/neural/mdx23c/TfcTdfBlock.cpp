// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/mdx23c/TfcTdfBlock.h"

#include "neural/mdx23c/NormAct.h"

#include <torch/nn/modules/linear.h>

namespace vela::neural::mdx23c {

namespace {

// A 3x3 kernel with padding 1 keeps time and frequency sizes, so tfc2's output has the shortcut's
// shape for the final add.
torch::nn::Conv2dOptions conv3(int64_t in, int64_t out)
{
    return torch::nn::Conv2dOptions(in, out, 3).padding(1).bias(false);
}

} // namespace

TfcTdfBlockImpl::TfcTdfBlockImpl(int64_t inChannels, int64_t channels, int64_t freqs, int64_t bottleneck,
    const std::string& norm, const std::string& act)
{
    appendNorm(tfc1, norm, inChannels);
    appendAct(tfc1, act);
    tfc1->push_back(torch::nn::Conv2d(conv3(inChannels, channels)));

    appendNorm(tdf, norm, channels);
    appendAct(tdf, act);
    // Linear acts on the last axis, which must hold `freqs` bins. The hidden width uses integer
    // division, for example 256 / 4 = 64.
    tdf->push_back(torch::nn::Linear(torch::nn::LinearOptions(freqs, freqs / bottleneck).bias(false)));
    appendNorm(tdf, norm, channels);
    appendAct(tdf, act);
    tdf->push_back(torch::nn::Linear(torch::nn::LinearOptions(freqs / bottleneck, freqs).bias(false)));

    appendNorm(tfc2, norm, channels);
    appendAct(tfc2, act);
    tfc2->push_back(torch::nn::Conv2d(conv3(channels, channels)));

    // The 1x1 shortcut maps `inChannels` to `channels`, even when the two are equal.
    shortcut = torch::nn::Conv2d(torch::nn::Conv2dOptions(inChannels, channels, 1).bias(false));
    register_module("tfc1", tfc1);
    register_module("tdf", tdf);
    register_module("tfc2", tfc2);
    register_module("shortcut", shortcut);
}

torch::Tensor TfcTdfBlockImpl::forward(const torch::Tensor& input)
{
    // The shortcut is taken from the untouched input before any branch runs.
    const torch::Tensor s = shortcut(input);
    torch::Tensor x = runSequence(tfc1, input);
    // `x` is tfc1's new tensor, so adding the frequency branch's output into it in place leaves
    // `input` unchanged.
    x.add_(runSequence(tdf, x));
    x = runSequence(tfc2, x);
    // Residual add: tfc2's output plus the 1x1 projection of the block's input.
    return x.add_(s);
}

} // namespace vela::neural::mdx23c
