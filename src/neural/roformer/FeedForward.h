// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/common/RMSNorm.h"

#include <torch/nn/modules/container/sequential.h>
#include <torch/nn/modules/linear.h>

namespace vela::neural {

/// RMSNorm, Linear to dim × mult, GELU, Linear back (the dropouts between are identity at
/// inference); held under the reference's indices net.0, net.1, net.4.
class FeedForwardImpl : public torch::nn::Module
{
public:
    FeedForwardImpl(int64_t dim, int64_t mult);
    torch::Tensor forward(const torch::Tensor& x);

    torch::nn::Sequential net {nullptr};

private:
    RMSNorm m_norm {nullptr};
    torch::nn::Linear m_in {nullptr};
    torch::nn::Linear m_out {nullptr};
};
TORCH_MODULE(FeedForward);

} // namespace vela::neural
