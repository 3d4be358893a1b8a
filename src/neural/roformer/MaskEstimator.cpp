// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/MaskEstimator.h"

#include <torch/torch.h>

namespace vela::neural {

MaskEstimatorImpl::MaskEstimatorImpl(
    int64_t dim, std::vector<int64_t> dimInputs, int64_t linears, int64_t expansion)
    : m_dimInputs(std::move(dimInputs))
{
    to_freqs = register_module("to_freqs", torch::nn::ModuleList());
    // Width of the hidden layers between the first and last Linear.
    const int64_t hidden = dim * expansion;
    for (const int64_t in : m_dimInputs) {
        torch::nn::Sequential mlp;
        for (int64_t k = 0; k < linears; ++k) {
            const int64_t from = k == 0 ? dim : hidden;
            // The last layer outputs twice the band's width because the GLU in forward halves the
            // last axis into values and gates.
            const int64_t to = k == linears - 1 ? in * 2 : hidden;
            mlp->push_back(torch::nn::Linear(from, to));
            // Tanh goes between Linears only. With `linears` 2 the sequence is dim→hidden, Tanh,
            // hidden→in*2; with 1, a single dim→in*2.
            if (k < linears - 1)
                mlp->push_back(torch::nn::Tanh());
        }
        // Index 1 is the GLU, applied in forward().
        to_freqs->push_back(torch::nn::ModuleList(mlp, torch::nn::GLU(torch::nn::GLUOptions(-1))));
        // `m_mlps` holds the same Sequential registered in to_freqs, so forward runs it directly
        // while to_freqs supplies the parameter names.
        m_mlps.push_back(mlp);
    }
}

torch::Tensor MaskEstimatorImpl::forward(const torch::Tensor& x)
{
    std::vector<torch::Tensor> outs;
    outs.reserve(m_dimInputs.size());
    for (size_t b = 0; b < m_dimInputs.size(); ++b)
        outs.push_back(torch::glu(m_mlps[b]->forward(x.select(-2, static_cast<int64_t>(b))), -1));
    // The concatenated width per frame is sum(dimInputs), the same widths BandSplit cut the input
    // into.
    return torch::cat(outs, -1);
}

} // namespace vela::neural
