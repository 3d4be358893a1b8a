// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/modules/rnn.h>

namespace vela::neural {

/// The output sequence of `lstm` over `input` (its options decide the layout, layers and
/// directions; no initial state), as torch::nn::LSTM::forward computes it, but faster on a CPU.
/// The library's cell runs the recurrence one time step after another over the whole batch,
/// with a pass over memory and a thread hand-off per elementwise operation: at the separation
/// models' shapes two threads gain it little over one. Here each thread owns a
/// direction and a slice of the sequences for the whole recurrence: one single-threaded product
/// per step, then the gates in place while they are in cache; the input projections in blocks
/// of steps, so that they never hold a whole sequence. Needs inference mode (no gradients).
torch::Tensor lstmForward(torch::nn::LSTMImpl& lstm, const torch::Tensor& input);

} // namespace vela::neural
