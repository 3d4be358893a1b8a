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

} // namespace vela::neural::mdx23c
