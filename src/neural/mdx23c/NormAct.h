// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/modules/container/sequential.h>

#include <string>

namespace vela::neural::mdx23c {

/// The configured normalisation over `channels`, appended as one step of a sequence (an
/// identity step where the config names none, so the step numbers stay those of the reference).
void appendNorm(torch::nn::Sequential& seq, const std::string& norm, int64_t channels);
/// The configured activation, appended as one step.
void appendAct(torch::nn::Sequential& seq, const std::string& act);
/// Whether appendNorm/appendAct know the names; the loader refuses the others first.
bool knownNorm(const std::string& norm);
bool knownAct(const std::string& act);

/// Runs a sequence built from these steps and convolutions. An activation that follows a step
/// which made a new tensor works in place on it, so a block holds one tensor of its width fewer
/// (the input itself is never changed, also where the norm step is an identity).
torch::Tensor runSequence(torch::nn::Sequential& seq, const torch::Tensor& input);

} // namespace vela::neural::mdx23c
