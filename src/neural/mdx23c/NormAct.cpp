// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/mdx23c/NormAct.h"

#include <torch/nn/functional/batchnorm.h>
#include <torch/nn/functional/instancenorm.h>
#include <torch/nn/modules/activation.h>
#include <torch/nn/modules/batchnorm.h>
#include <torch/nn/modules/instancenorm.h>
#include <torch/nn/modules/linear.h>
#include <torch/nn/modules/normalization.h>

#include <ATen/ops/elu.h>
#include <ATen/ops/gelu.h>
#include <ATen/ops/relu.h>

#include <stdexcept>

namespace vela::neural::mdx23c {

namespace {

// Gives the count from "GroupNorm" followed by one to four digits, else 0: "GroupNorm8" gives 8,
// while "GroupNorm", "GroupNorm12345" and "GroupNorm8a" give 0. Four digits at most keep stoll
// within range.
int64_t groupsOf(const std::string& norm)
{
    const std::string prefix = "GroupNorm";
    if (norm.rfind(prefix, 0) != 0 || norm.size() == prefix.size() || norm.size() > prefix.size() + 4)
        return 0;
    for (size_t i = prefix.size(); i < norm.size(); ++i)
        if (norm[i] < '0' || norm[i] > '9')
            return 0;
    return std::stoll(norm.substr(prefix.size()));
}

// True only when all the text after "elu" parses as a number: "elu1.0" sets alpha to 1.0, while
// "elu" and "elu1x" fail. stod's invalid_argument and out_of_range both derive from logic_error.
bool eluAlpha(const std::string& act, double& alpha)
{
    if (act.rfind("elu", 0) != 0)
        return false;
    try {
        size_t used = 0;
        alpha = std::stod(act.substr(3), &used);
        return used == act.size() - 3;
    } catch (const std::logic_error&) {
        return false;
    }
}

} // namespace

// "GroupNorm0" parses to 0 and is refused, as is a name holding "GroupNorm" anywhere but at its
// start, since groupsOf needs it as a prefix.
bool knownNorm(const std::string& norm)
{
    // The reference treats any other name as "no normalisation"; a GroupNorm name must parse.
    return norm.find("GroupNorm") == std::string::npos || groupsOf(norm) > 0;
}

bool knownAct(const std::string& act)
{
    double alpha = 0;
    return act == "gelu" || act == "relu" || eluAlpha(act, alpha);
}

void appendNorm(torch::nn::Sequential& seq, const std::string& norm, int64_t channels)
{
    // InstanceNorm gets a learned scale and shift, so it carries weights; any unmatched name
    // becomes Identity. The GroupNorm branch relies on knownNorm having accepted the name earlier.
    if (norm == "BatchNorm")
        seq->push_back(torch::nn::BatchNorm2d(channels));
    else if (norm == "InstanceNorm")
        seq->push_back(torch::nn::InstanceNorm2d(torch::nn::InstanceNorm2dOptions(channels).affine(true)));
    else if (norm.find("GroupNorm") != std::string::npos)
        seq->push_back(torch::nn::GroupNorm(groupsOf(norm), channels));
    else
        seq->push_back(torch::nn::Identity());
}

// Throws for any name knownAct would refuse, so check names with knownAct first.
void appendAct(torch::nn::Sequential& seq, const std::string& act)
{
    double alpha = 0;
    if (act == "gelu")
        seq->push_back(torch::nn::GELU());
    else if (act == "relu")
        seq->push_back(torch::nn::ReLU());
    else if (eluAlpha(act, alpha))
        seq->push_back(torch::nn::ELU(torch::nn::ELUOptions().alpha(alpha)));
    else
        throw std::invalid_argument("unknown activation " + act);
}

torch::Tensor runSequence(torch::nn::Sequential& seq, const torch::Tensor& input)
{
    torch::Tensor x = input;
    // The caller's input never goes to an in-place op: owned turns true only after a forward call
    // has replaced x. For conv, InstanceNorm, GELU, the first two run forward and GELU runs in
    // place.
    bool owned = false; // x is a tensor this call made, so nobody else sees it change
    for (torch::nn::AnyModule& any : *seq) {
        const std::shared_ptr<torch::nn::Module> step = any.ptr();
        if (owned) {
            if (dynamic_cast<const torch::nn::GELUImpl*>(step.get())) {
                at::gelu_(x);
                continue;
            }
            if (dynamic_cast<const torch::nn::ReLUImpl*>(step.get())) {
                at::relu_(x);
                continue;
            }
            if (const auto* elu = dynamic_cast<const torch::nn::ELUImpl*>(step.get())) {
                at::elu_(x, elu->options.alpha());
                continue;
            }
        }
        // Identity is skipped with no call and leaves owned unchanged, so an activation right
        // after it still follows the same rule.
        if (dynamic_cast<const torch::nn::IdentityImpl*>(step.get()))
            continue;
        x = any.forward(x);
        owned = true;
    }
    return x;
}

} // namespace vela::neural::mdx23c
