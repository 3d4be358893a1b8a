// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/Attention.h"

#include "neural/common/ComputeThreads.h"
#include "neural/common/MatrixPrecision.h"

#include <ATen/Parallel.h>
#include <c10/core/InferenceMode.h>
#include <torch/torch.h>

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <vector>

namespace vela::neural {

namespace {

constexpr int64_t kScoreBytes = 16 << 20;

struct Heads
{
    torch::Tensor q, k, v; // [batch, heads, n, d], contiguous
};

// [batch, n, (qkv heads d)] -> q, k, v as [batch, heads, n, d], the queries and keys turned by
// their positions' angles and the queries scaled by 1/sqrt(d), in one pass over the projection
// (instead of a permuted copy, the rotation's stacked copies and the scaling's).
Heads splitHeads(const torch::Tensor& qkv, int64_t heads, int64_t d, const torch::Tensor& cos,
    const torch::Tensor& sin, float scale)
{
    const int64_t batch = qkv.size(0), n = qkv.size(1), half = d / 2;
    TORCH_CHECK(
        qkv.scalar_type() == torch::kFloat && d % 2 == 0, "attention expects float32, even head width");
    const torch::Tensor in = qkv.contiguous();
    Heads out {torch::empty({batch, heads, n, d}), torch::empty({batch, heads, n, d}),
        torch::empty({batch, heads, n, d})};
    const float* src = in.data_ptr<float>();
    const float* c = cos.data_ptr<float>();
    const float* s = sin.data_ptr<float>();
    float* q = out.q.data_ptr<float>();
    float* k = out.k.data_ptr<float>();
    float* v = out.v.data_ptr<float>();
    // One row per (sequence, position, head); rows of a position share its angles.
    at::parallel_for(0, batch * n * heads, 256, [&](int64_t begin, int64_t end) {
        for (int64_t row = begin; row < end; ++row) {
            const int64_t h = row % heads, p = (row / heads) % n, b = row / (heads * n);
            const float* from = src + (b * n + p) * 3 * heads * d + h * d;
            const int64_t at = ((b * heads + h) * n + p) * d;
            const float* cp = c + p * half;
            const float* sp = s + p * half;
            for (int64_t i = 0; i < half; ++i) {
                const float qa = from[2 * i], qb = from[2 * i + 1];
                q[at + 2 * i] = (qa * cp[i] - qb * sp[i]) * scale;
                q[at + 2 * i + 1] = (qb * cp[i] + qa * sp[i]) * scale;
                const float ka = from[heads * d + 2 * i], kb = from[heads * d + 2 * i + 1];
                k[at + 2 * i] = ka * cp[i] - kb * sp[i];
                k[at + 2 * i + 1] = kb * cp[i] + ka * sp[i];
            }
            const float* value = from + 2 * heads * d;
            std::copy(value, value + d, v + at);
        }
    });
    return out;
}

// The BLAS library's single-precision product (column-major, Fortran calling convention),
// looked up at run time: the compute library links it but does not expose it.
using Sgemm = void (*)(const char*, const char*, const int*, const int*, const int*, const float*,
    const float*, const int*, const float*, const int*, const float*, float*, const int*);

Sgemm sgemm()
{
    static const Sgemm product = reinterpret_cast<Sgemm>(dlsym(RTLD_DEFAULT, "sgemm_"));
    return product;
}

// Score rows per task: a block of scores and its softmax stay in the core's cache between the
// two products, where the whole [n, n] matrix of a long sequence does not.
constexpr int64_t kBlockBytes = 256 << 10;

// softmax(q kᵀ) v for every sequence and head, written straight into [batch, n, heads, d] (the
// layout the output projection reads). The tasks (sequence, head, block of queries) run in
// parallel, each product single-threaded in the task's thread.
torch::Tensor attendInBlocks(const Heads& h)
{
    const int64_t batch = h.q.size(0), heads = h.q.size(1), n = h.q.size(2), d = h.q.size(3);
    const int64_t rows = std::clamp<int64_t>(kBlockBytes / (4 * n), 8, n);
    const int64_t blocks = (n + rows - 1) / rows;
    torch::Tensor out = torch::empty({batch, n, heads * d});
    const float* q = h.q.data_ptr<float>();
    const float* k = h.k.data_ptr<float>();
    const float* v = h.v.data_ptr<float>();
    float* o = out.data_ptr<float>();
    const SingleThreadedBlas singleThreaded;
    at::parallel_for(0, batch * heads * blocks, 1, [&](int64_t begin, int64_t end) {
        c10::InferenceMode inference;
        torch::Tensor scores = torch::empty({rows, n});
        torch::Tensor weights = torch::empty({rows, n});
        for (int64_t task = begin; task < end; ++task) {
            const int64_t block = task % blocks, bh = task / blocks, b = bh / heads, head = bh % heads;
            const int64_t first = block * rows, count = std::min(rows, n - first);
            const float* qs = q + (bh * n + first) * d;
            const float* ks = k + bh * n * d;
            const float* vs = v + bh * n * d;
            float* os = o + (b * n + first) * heads * d + head * d;
            const int m = static_cast<int>(n), c = static_cast<int>(count), dd = static_cast<int>(d);
            const int ldo = static_cast<int>(heads * d);
            const float one = 1.0f, zero = 0.0f;
            // Column-major view of the row-major blocks: scoresᵀ = k qᵀ, outᵀ = vᵀ weightsᵀ.
            float* s = scores.data_ptr<float>();
            sgemm()("T", "N", &m, &c, &dd, &one, ks, &dd, qs, &dd, &zero, s, &m);
            torch::Tensor into = weights.narrow(0, 0, count);
            at::_softmax_out(into, scores.narrow(0, 0, count), 1, false);
            sgemm()("N", "N", &dd, &c, &m, &one, vs, &dd, weights.data_ptr<float>(), &m, &zero, os, &ldo);
        }
    });
    return out;
}

} // namespace

AttentionImpl::AttentionImpl(int64_t dim, int64_t heads, int64_t dimHead, bool gates)
    : m_heads(heads)
    , m_dimHead(dimHead)
{
    const int64_t inner = heads * dimHead;
    norm = register_module("norm", RMSNorm(dim));
    to_qkv
        = register_module("to_qkv", torch::nn::Linear(torch::nn::LinearOptions(dim, inner * 3).bias(false)));
    if (gates)
        to_gates = register_module("to_gates", torch::nn::Linear(dim, heads));
    to_out = register_module(
        "to_out", torch::nn::Sequential(torch::nn::Linear(torch::nn::LinearOptions(inner, dim).bias(false))));
    rotary_embed = register_module("rotary_embed", RotaryEmbedding(dimHead));
}

torch::Tensor AttentionImpl::forward(const torch::Tensor& x)
{
    // A few sequences at a time, from the norm to the output projection: the score matrices of
    // all of them at once (every band's frames of a chunk) would take gigabytes, and small
    // blocks stay in cache between the products.
    const int64_t batch = x.size(0);
    const int64_t n = x.size(1);
    const auto [cos, sin] = rotary_embed->angles(n);
    const int64_t perBlock = std::max<int64_t>(1, kScoreBytes / (m_heads * n * n * 4));
    if (perBlock >= batch)
        return block(x, cos, sin);
    std::vector<torch::Tensor> parts;
    for (int64_t b0 = 0; b0 < batch; b0 += perBlock)
        parts.push_back(block(x.slice(0, b0, std::min(batch, b0 + perBlock)), cos, sin));
    return torch::cat(parts, 0);
}

torch::Tensor AttentionImpl::block(const torch::Tensor& x, const torch::Tensor& cos, const torch::Tensor& sin)
{
    const int64_t batch = x.size(0);
    const int64_t n = x.size(1);
    const torch::Tensor xn = norm(x);
    const Heads h = splitHeads(to_qkv(xn), m_heads, m_dimHead, cos, sin,
        static_cast<float>(1.0 / std::sqrt(static_cast<double>(m_dimHead))));
    torch::Tensor out;
    // bfloat16 products go through the dispatcher (see MatrixPrecision); float32 ones in blocks.
    if (sgemm() && currentMatrixPrecision() == MatrixPrecision::Float32) {
        out = attendInBlocks(h);
    } else {
        out = torch::matmul(torch::matmul(h.q, h.k.transpose(-1, -2)).softmax(-1), h.v)
                  .permute({0, 2, 1, 3})
                  .reshape({batch, n, m_heads * m_dimHead});
    }
    if (to_gates)
        out = (out.view({batch, n, m_heads, m_dimHead}) * to_gates(xn).sigmoid().unsqueeze(-1))
                  .view({batch, n, m_heads * m_dimHead});
    return to_out->forward(out);
}

} // namespace vela::neural
