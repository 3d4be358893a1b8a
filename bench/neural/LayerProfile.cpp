// SPDX-License-Identifier: GPL-3.0-or-later
#include "LayerProfile.h"

#include <ATen/record_function.h>
#include <torch/types.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// These point into the running LayerProfile's m_rows and m_operators. start sets them and stop
// nulls them, so the callbacks tally into only one profile at a time.
LayerProfile::Row* g_rows = nullptr;
std::map<std::string, LayerProfile::Row>* g_operators = nullptr;
// This is the thread that called start. Operators on any other thread are ignored by both
// callbacks.
std::thread::id g_thread;
// Operator nesting depth on this thread. onStart raises it for every call on the driving thread
// and onEnd lowers it. Only a call that starts at depth 0 gets a Call, so the inner operators it
// runs are not counted a second time.
thread_local int t_depth = 0;

// Per-call state, carried from onStart to onEnd through the RecordFunction's observer context.
struct Call : at::ObserverContext
{
    // This stays Elementwise for any operator that no branch of onStart recognises.
    LayerProfile::Type type = LayerProfile::Elementwise;
    Clock::time_point begin;
    double flops = 0;
    // What the output's shape is needed for: 0 none, 1 conv (x out numel), 2 product (x out numel).
    int perOutput = 0;
    // When perOutput is set, onEnd multiplies this by the output's element count, because the
    // output shape is known only after the operator returns.
    double factor = 0;
    const char* name = "";
};

bool is(const char* name, const char* op)
{
    return std::strcmp(name, op) == 0;
}

// Returns the i-th input only if it exists and is a tensor, so callers test for null instead of
// checking the operator's schema.
const at::Tensor* tensorAt(const at::RecordFunction& fn, size_t i)
{
    const auto inputs = fn.inputs();
    return i < inputs.size() && inputs[i].isTensor() ? &inputs[i].toTensor() : nullptr;
}

// The product of the weight's dimensions from 2 on, which is the kernel's spatial size. A (64, 32,
// 3, 3) weight gives 9, and a 2-D weight gives 1.
double kernelVolume(const at::Tensor& weight)
{
    double v = 1;
    for (int64_t d = 2; d < weight.dim(); ++d)
        v *= static_cast<double>(weight.size(d));
    return v;
}

// 2 x product of every index's size, from the equation and the operands: the multiply-adds of
// a contraction done as one loop nest.
double einsumFlops(const at::RecordFunction& fn)
{
    const auto inputs = fn.inputs();
    if (inputs.size() < 2 || !inputs[0].isString() || !inputs[1].isTensorList())
        return 0;
    std::string eq = inputs[0].toStringRef();
    const auto arrow = eq.find("->");
    const std::string lhs = eq.substr(0, arrow);
    const auto tensors = inputs[1].toTensorList();
    std::map<char, int64_t> sizes;
    // Walks the left side's comma-separated terms in operand order and maps each letter to the
    // size of the dimension it labels. A letter that appears in several terms keeps the size from
    // the last term.
    size_t at = 0;
    for (size_t t = 0; t < tensors.size(); ++t) {
        const size_t end = std::min(lhs.find(',', at), lhs.size());
        const std::string term = lhs.substr(at, end - at);
        const at::Tensor tensor = tensors.get(t);
        const auto dots = term.find("...");
        const int64_t dims = tensor.dim();
        int64_t d = 0;
        for (size_t i = 0; i < term.size(); ++i) {
            // An ellipsis moves d to the first dimension after the ones it covers, which keeps
            // them out of the map. For "...ij" on a (2, 3, 4, 5) tensor, after is 2 and d becomes
            // 2, so i maps to 4 and j to 5. The i += 2 and the loop's ++ together step over the
            // three dots.
            if (dots != std::string::npos && i == dots) {
                const int64_t after = static_cast<int64_t>(term.size() - dots - 3);
                d = dims - after;
                i += 2;
                continue;
            }
            if (term[i] != ' ' && d < dims)
                sizes[term[i]] = tensor.size(d++);
        }
        at = end + 1;
    }
    // For "ij,jk->ik" on a (4, 5) and a (5, 6) operand, i=4, j=5 and k=6, so the result is 2 x 120
    // = 240.
    double flops = 2;
    for (const auto& [letter, size] : sizes)
        flops *= static_cast<double>(size);
    return flops;
}

std::unique_ptr<at::ObserverContext> onStart(const at::RecordFunction& fn)
{
    if (std::this_thread::get_id() != g_thread || t_depth++ > 0)
        return nullptr;
    auto call = std::make_unique<Call>();
    const char* name = fn.name();
    call->name = name;
    using T = LayerProfile;
    if (is(name, "aten::conv1d") || is(name, "aten::conv2d") || is(name, "aten::convolution")
        || is(name, "aten::_convolution")) {
        const at::Tensor* w = tensorAt(fn, 1);
        const auto inputs = fn.inputs();
        // Only the generic convolution operators carry a transposed flag, at input 6. conv1d and
        // conv2d are treated as never transposed.
        const bool transposed = !is(name, "aten::conv1d") && !is(name, "aten::conv2d") && inputs.size() > 6
            && inputs[6].isBool() && inputs[6].toBool();
        if (w) {
            // A 3-D weight (out, in/groups, k) means Conv1d. Any other non-transposed weight is
            // counted as Conv2d.
            call->type = transposed ? T::ConvTranspose : w->dim() == 3 ? T::Conv1d : T::Conv2d;
            if (transposed) {
                if (const at::Tensor* x = tensorAt(fn, 0))
                    call->flops = 2.0 * static_cast<double>(x->numel()) * static_cast<double>(w->size(1))
                        * kernelVolume(*w);
            } else {
                call->perOutput = 1;
                // The count is finished in onEnd as 2 x output elements x weight size(1) x kernel
                // volume. For example, a (1, 64, 100, 100) output with a (64, 32, 3, 3) weight
                // gives 640000 x 576 = 368.6 MFLOP.
                call->factor = 2.0 * static_cast<double>(w->size(1)) * kernelVolume(*w);
            }
        }
    } else if (is(name, "aten::conv_transpose1d") || is(name, "aten::conv_transpose2d")) {
        call->type = T::ConvTranspose;
        const at::Tensor* x = tensorAt(fn, 0);
        const at::Tensor* w = tensorAt(fn, 1);
        if (x && w)
            call->flops
                = 2.0 * static_cast<double>(x->numel()) * static_cast<double>(w->size(1)) * kernelVolume(*w);
    } else if (is(name, "aten::linear") || is(name, "aten::addmm") || is(name, "aten::mm")) {
        call->type = T::Linear;
        // addmm takes the bias first, so its left matrix is input 1.
        const at::Tensor* x = tensorAt(fn, is(name, "aten::addmm") ? 1 : 0);
        if (x && x->dim() > 0) {
            call->perOutput = 2;
            // Each output element is a dot product over the left operand's last dimension. An (8,
            // 512) input with an (8, 1024) output counts 2 x 512 x 8192 = 8.4 MFLOP.
            call->factor = 2.0 * static_cast<double>(x->size(-1));
        }
    } else if (is(name, "aten::matmul") || is(name, "aten::bmm") || is(name, "aten::baddbmm")) {
        call->type = T::Attention;
        const at::Tensor* x = tensorAt(fn, is(name, "aten::baddbmm") ? 1 : 0);
        if (x && x->dim() > 0) {
            call->perOutput = 2;
            call->factor = 2.0 * static_cast<double>(x->size(-1));
        }
    } else if (is(name, "aten::einsum")) {
        call->type = T::Attention;
        call->flops = einsumFlops(fn);
    } else if (is(name, "aten::_native_multi_head_attention")) {
        // Projections in, scores, weighted sum, projection out, for (B, T, E) queries.
        call->type = T::Attention;
        const at::Tensor* q = tensorAt(fn, 0);
        const at::Tensor* k = tensorAt(fn, 1);
        if (q && k && q->dim() == 3) {
            const double b = static_cast<double>(q->size(0)), tq = static_cast<double>(q->size(1)),
                         tk = static_cast<double>(k->size(1)), e = static_cast<double>(q->size(2));
            // The formula counts the Q projection over tq and the K and V projections over tk. It
            // adds the scores and the weighted sum at 2 x b x tq x tk x e each, then the output
            // projection over tq.
            call->flops = 2 * b * (tq * e * e + 2 * tk * e * e) + 4 * b * tq * tk * e + 2 * b * tq * e * e;
        }
    } else if (is(name, "aten::softmax") || is(name, "aten::_softmax")
        || is(name, "aten::scaled_dot_product_attention")) {
        // These are timed as attention, but no FLOPs are counted for them.
        call->type = T::Attention;
    } else if (is(name, "aten::lstm")) {
        call->type = T::Lstm;
        const at::Tensor* x = tensorAt(fn, 0);
        const auto inputs = fn.inputs();
        if (x && x->dim() > 0 && inputs.size() > 2 && inputs[2].isTensorList()) {
            // Every position of every sequence is one step: the input's element count divided by
            // its last dimension, which is batch x time in either layout.
            const double steps = static_cast<double>(x->numel()) / static_cast<double>(x->size(-1));
            for (const at::Tensor& p : inputs[2].toTensorVector())
                if (p.dim() == 2)
                    call->flops += 2.0 * steps * static_cast<double>(p.numel());
        }
    } else if (is(name, "aten::stft") || is(name, "aten::istft") || std::strncmp(name, "aten::_fft", 10) == 0
        || std::strncmp(name, "aten::fft_", 10) == 0) {
        call->type = T::Stft;
    } else if (std::strstr(name, "_norm") || is(name, "aten::norm") || is(name, "aten::linalg_vector_norm")) {
        call->type = T::Norm;
    }
    // The clock is read last, so the time spent classifying the call is not in its time.
    call->begin = Clock::now();
    return call;
}

void onEnd(const at::RecordFunction& fn, at::ObserverContext* context)
{
    if (std::this_thread::get_id() != g_thread)
        return;
    // The depth is lowered even when onStart returned no Call, which matches the raise there for
    // every call on this thread.
    --t_depth;
    auto* call = static_cast<Call*>(context);
    // Nested calls have no Call, and after stop g_rows is null, so in both cases nothing is
    // tallied.
    if (!call || !g_rows)
        return;
    const double seconds = std::chrono::duration<double>(Clock::now() - call->begin).count();
    if (call->perOutput) {
        const auto& outputs = fn.outputs();
        if (!outputs.empty() && outputs[0].isTensor())
            call->flops = call->factor * static_cast<double>(outputs[0].toTensor().numel());
    }
    LayerProfile::Row& row = g_rows[call->type];
    ++row.calls;
    row.seconds += seconds;
    row.flops += call->flops;
    // Only the elementwise bucket is also broken down by operator name, which feeds the
    // most-costly list.
    if (call->type == LayerProfile::Elementwise && g_operators) {
        LayerProfile::Row& op = (*g_operators)[call->name];
        ++op.calls;
        op.seconds += seconds;
    }
}

} // namespace

LayerProfile::LayerProfile() = default;

LayerProfile::~LayerProfile()
{
    // The callback is removed before m_rows is destroyed, because the globals point into it.
    stop();
}

void LayerProfile::start()
{
    if (m_running)
        return;
    // These globals are set before the callback is added, so the first observed operator already
    // finds the rows and the thread.
    g_rows = m_rows.data();
    g_operators = &m_operators;
    g_thread = std::this_thread::get_id();
    t_depth = 0;
    // Inputs and outputs are both recorded so that shapes can be read at start and at end. Only
    // FUNCTION-scope records, the ATen operators, are observed.
    m_handle = at::addGlobalCallback(at::RecordFunctionCallback(onStart, onEnd)
                                         .needsInputs(true)
                                         .needsOutputs(true)
                                         .scopes({at::RecordScope::FUNCTION}));
    m_running = true;
}

void LayerProfile::stop()
{
    if (!m_running)
        return;
    at::removeCallback(m_handle);
    // g_rows is nulled so that an operator still ending after this point tallies nothing.
    g_rows = nullptr;
    g_operators = nullptr;
    m_running = false;
}

const char* LayerProfile::name(Type type)
{
    // The array is indexed by Type, so its order must follow the enum's order.
    static const char* const names[kTypes] = {"conv 1D", "conv 2D", "transposed conv", "linear", "attention",
        "LSTM", "STFT", "norms", "elementwise, other"};
    return names[type];
}
