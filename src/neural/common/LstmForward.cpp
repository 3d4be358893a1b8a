// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/LstmForward.h"

#include "neural/common/ComputeThreads.h"
#include "neural/common/MatrixPrecision.h"

#include <ATen/Parallel.h>
#include <c10/core/InferenceMode.h>
#include <torch/torch.h>

#include <algorithm>
#include <string>

namespace vela::neural {

namespace {

// Sequences per task at least: fewer rows make the per-step product inefficient.
constexpr int64_t kMinRows = 16;

// Steps whose input projections a task computes at once: one product of a useful size, and a
// block that stays small (16 steps of 475 sequences at 4 x 512 gates is 62 MB) where a whole
// layer's, both directions, is eight times its output.
constexpr int64_t kBlockSteps = 16;

struct Direction
{
    torch::Tensor inputWeights; // [4H, I], gates in the order input, forget, cell, output
    torch::Tensor hiddenWeights; // [4H, H]
    torch::Tensor bias; // [4H], both biases
};

// One layer over `x` [T, N, I] into `out` [T, N, D·H].
void recur(
    const torch::Tensor& x, const std::vector<Direction>& directions, int64_t hidden, torch::Tensor& out)
{
    const int64_t steps = x.size(0), batch = x.size(1), width = x.size(2);
    const auto count = static_cast<int64_t>(directions.size());
    const int64_t threads = at::get_num_threads();
    const int64_t slices = std::max<int64_t>(1, std::min((threads + count - 1) / count, batch / kMinRows));
    const MatrixPrecision precision = currentMatrixPrecision();
    const SingleThreadedBlas singleThreaded;
    float* const outData = out.data_ptr<float>();
    const int64_t outRow = count * hidden;
    at::parallel_for(0, count * slices, 1, [&](int64_t begin, int64_t end) {
        // Both are per thread: a pool thread starts in float32 with autograd on.
        const MatrixPrecisionScope scope(precision);
        c10::InferenceMode inference;
        for (int64_t task = begin; task < end; ++task) {
            const int64_t d = task / slices, slice = task % slices;
            const int64_t first = batch * slice / slices, rows = batch * (slice + 1) / slices - first;
            const Direction& direction = directions[std::size_t(d)];
            // In bfloat16 the weights are rounded once, not at every product as the matrix
            // precision's own rounding would; products it keeps in float32 stay so.
            const bool low = precision == MatrixPrecision::Bfloat16 && rows >= kNarrowestBfloat16Product
                && hidden >= kNarrowestBfloat16Product && width >= kNarrowestBfloat16Product;
            const torch::Tensor inputT
                = low ? direction.inputWeights.to(torch::kBFloat16).t() : direction.inputWeights.t();
            const torch::Tensor hiddenT
                = low ? direction.hiddenWeights.to(torch::kBFloat16).t() : direction.hiddenWeights.t();
            torch::Tensor h = torch::zeros({rows, hidden});
            torch::Tensor c = torch::zeros({rows, hidden});
            torch::Tensor cellTanh = torch::empty({rows, hidden});
            torch::Tensor gates = torch::empty({rows, 4 * hidden});
            torch::Tensor projected;
            int64_t blockStart = 0;
            for (int64_t step = 0; step < steps; ++step) {
                const int64_t t = d == 0 ? step : steps - 1 - step;
                if (step % kBlockSteps == 0) {
                    const int64_t length = std::min(kBlockSteps, steps - step);
                    blockStart = d == 0 ? t : t - length + 1;
                    const torch::Tensor block = x.narrow(0, blockStart, length)
                                                    .narrow(1, first, rows)
                                                    .reshape({length * rows, width});
                    projected = low
                        ? at::mm(block.to(torch::kBFloat16), inputT).to(torch::kFloat).add_(direction.bias)
                        : at::addmm(direction.bias, block, inputT);
                    projected = projected.view({length, rows, 4 * hidden});
                }
                const torch::Tensor input = projected[t - blockStart];
                if (low)
                    gates = at::mm(h.to(torch::kBFloat16), hiddenT).to(torch::kFloat).add_(input);
                else
                    at::addmm_out(gates, input, h, hiddenT);
                gates.narrow(1, 0, 2 * hidden).sigmoid_();
                gates.narrow(1, 2 * hidden, hidden).tanh_();
                gates.narrow(1, 3 * hidden, hidden).sigmoid_();
                const float* g = gates.data_ptr<float>();
                float* cs = c.data_ptr<float>();
                for (int64_t r = 0; r < rows; ++r) {
                    const float* gi = g + r * 4 * hidden;
                    float* cr = cs + r * hidden;
                    for (int64_t j = 0; j < hidden; ++j)
                        cr[j] = gi[hidden + j] * cr[j] + gi[j] * gi[2 * hidden + j];
                }
                at::tanh_out(cellTanh, c);
                const float* ct = cellTanh.data_ptr<float>();
                float* hs = h.data_ptr<float>();
                for (int64_t r = 0; r < rows; ++r) {
                    const float* go = g + r * 4 * hidden + 3 * hidden;
                    float* hr = hs + r * hidden;
                    float* o = outData + (t * batch + first + r) * outRow + d * hidden;
                    for (int64_t j = 0; j < hidden; ++j) {
                        hr[j] = go[j] * ct[r * hidden + j];
                        o[j] = hr[j];
                    }
                }
            }
        }
    });
}

} // namespace

torch::Tensor lstmForward(torch::nn::LSTMImpl& lstm, const torch::Tensor& input)
{
    const torch::nn::LSTMOptions& options = lstm.options;
    // Layouts no model of ours uses take the library's way.
    if (!options.bias() || options.proj_size() > 0 || input.dim() != 3 || input.scalar_type() != torch::kFloat
        || torch::GradMode::is_enabled())
        return std::get<0>(lstm.forward(input));
    const int64_t hidden = options.hidden_size();
    const int64_t count = options.bidirectional() ? 2 : 1;
    torch::Tensor x = (options.batch_first() ? input.transpose(0, 1) : input).contiguous();
    const auto parameters = lstm.named_parameters(false);
    for (int64_t layer = 0; layer < options.num_layers(); ++layer) {
        std::vector<Direction> directions;
        for (int64_t d = 0; d < count; ++d) {
            const std::string suffix = "_l" + std::to_string(layer) + (d == 1 ? "_reverse" : "");
            directions.push_back({parameters["weight_ih" + suffix], parameters["weight_hh" + suffix],
                parameters["bias_ih" + suffix] + parameters["bias_hh" + suffix]});
        }
        torch::Tensor out = torch::empty({x.size(0), x.size(1), count * hidden});
        recur(x, directions, hidden, out);
        x = out;
    }
    return options.batch_first() ? x.transpose(0, 1).contiguous() : x;
}

} // namespace vela::neural
