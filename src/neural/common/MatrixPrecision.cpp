// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/MatrixPrecision.h"

#include <ATen/autocast_mode.h>
#include <c10/core/impl/LocalDispatchKeySet.h>
#include <c10/util/Exception.h>
#include <torch/library.h>
#include <torch/torch.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace vela::neural {

namespace {

// The bfloat16 matrix work rides on the CPU autocast dispatch key, with kernels of our own in
// place of the library's: the library's hand bfloat16 results on to the next layer, and its
// norms then fail on mixed types (or lose precision). Ours round the operands only and hand
// float32 on, so the model sees float32 everywhere but inside the products.

using at::Tensor;

// Every kernel below is registered for this key and excludes it again before calling the library,
// so its inner calls reach the library's plain kernels instead of coming back here.
constexpr auto kKey = c10::DispatchKey::AutocastCPU;

// Layer types that stay float32 even in bfloat16 mode: VELA_BFLOAT16_SKIP=conv,transposed,
// linear,attention (for measuring which type costs how much accuracy).
struct Skip
{
    // Each flag is set by a substring search of the variable, so any text containing the word
    // counts; an unset variable leaves all four false.
    bool conv = false, transposed = false, linear = false, attention = false;
};

const Skip& skip()
{
    // Read once, on the first call, and kept for the rest of the process, so changing the variable
    // later has no effect.
    static const Skip s = [] {
        Skip out;
        const char* env = std::getenv("VELA_BFLOAT16_SKIP");
        const std::string text = env ? env : "";
        out.conv = text.find("conv") != std::string::npos;
        out.transposed = text.find("transposed") != std::string::npos;
        out.linear = text.find("linear") != std::string::npos;
        out.attention = text.find("attention") != std::string::npos;
        return out;
    }();
    return s;
}

// Only float32 tensors are rounded to bfloat16; any other type passes through as it is.
Tensor low(const Tensor& t)
{
    return t.scalar_type() == at::kFloat ? t.to(at::kBFloat16) : t;
}

bool allFloat(std::initializer_list<const Tensor*> tensors)
{
    for (const Tensor* t : tensors)
        if (t->scalar_type() != at::kFloat)
            return false;
    return true;
}

// All three sizes of the product must reach kNarrowestBfloat16Product: a 64 x 64 by 64 x 63
// product stays float32.
bool wide(int64_t m, int64_t k, int64_t n)
{
    // Measured on the narrow residual convolutions: bfloat16 ran them at two thirds of float32's rate.
    return m >= kNarrowestBfloat16Product && k >= kNarrowestBfloat16Product && n >= kNarrowestBfloat16Product;
}

// a is m x k and b is k x n, so the check takes a's rows and columns and b's columns; the bfloat16
// result is converted back so callers see float32.
Tensor mm(const Tensor& a, const Tensor& b)
{
    c10::impl::ExcludeDispatchKeyGuard guard(kKey);
    if (!allFloat({&a, &b}) || skip().linear || !wide(a.size(0), a.size(1), b.size(1)))
        return at::mm(a, b);
    return at::mm(low(a), low(b)).to(at::kFloat);
}

// Dimension 0 is the batch, so the sizes checked are the ones after it.
Tensor bmm(const Tensor& a, const Tensor& b)
{
    c10::impl::ExcludeDispatchKeyGuard guard(kKey);
    if (!allFloat({&a, &b}) || skip().attention || !wide(a.size(1), a.size(2), b.size(2)))
        return at::bmm(a, b);
    return at::bmm(low(a), low(b)).to(at::kFloat);
}

// self·beta + (a·b)·alpha, the sum in float32.
Tensor scaledSum(const Tensor& self, Tensor product, const at::Scalar& beta, const at::Scalar& alpha)
{
    // An alpha of exactly 1, integral or floating, skips the multiply; only an integral zero beta
    // skips the add, so a floating 0.0 still adds self times zero.
    if (!(alpha.isIntegral(false) && alpha.toLong() == 1)
        && !(alpha.isFloatingPoint() && alpha.toDouble() == 1))
        product.mul_(alpha);
    if (beta.isIntegral(false) && beta.toLong() == 0)
        return product;
    return product.add_(self, beta);
}

// Any non-float32 operand, a skipped linear type or a narrow product goes to the library's addmm;
// otherwise self is added in float32 after the bfloat16 product.
Tensor addmm(
    const Tensor& self, const Tensor& a, const Tensor& b, const at::Scalar& beta, const at::Scalar& alpha)
{
    c10::impl::ExcludeDispatchKeyGuard guard(kKey);
    if (!allFloat({&self, &a, &b}) || skip().linear || !wide(a.size(0), a.size(1), b.size(1)))
        return at::addmm(self, a, b, beta, alpha);
    return scaledSum(self, at::mm(low(a), low(b)).to(at::kFloat), beta, alpha);
}

Tensor baddbmm(
    const Tensor& self, const Tensor& a, const Tensor& b, const at::Scalar& beta, const at::Scalar& alpha)
{
    c10::impl::ExcludeDispatchKeyGuard guard(kKey);
    if (!allFloat({&self, &a, &b}) || skip().attention || !wide(a.size(1), a.size(2), b.size(2)))
        return at::baddbmm(self, a, b, beta, alpha);
    return scaledSum(self, at::bmm(low(a), low(b)).to(at::kFloat), beta, alpha);
}

// The bias is reshaped to 1 in every dimension but the channel one, e.g. [C] to [1, C, 1] for a
// 3-D output, so it broadcasts over batch and positions; an absent or undefined bias leaves y as
// it is.
Tensor addBias(Tensor y, const c10::optional<Tensor>& bias)
{
    if (!bias || !bias->defined())
        return y;
    std::vector<int64_t> shape(static_cast<size_t>(y.dim()), 1);
    shape[1] = -1;
    return y.add_(bias->reshape(shape));
}

// The library's bfloat16 transposed convolution rejects valid shapes, so it is done here as
// one product (every input column times the kernel) and an overlap-add of the columns.
Tensor transposedConv(const Tensor& input, const Tensor& weight, at::IntArrayRef stride,
    at::IntArrayRef padding, at::IntArrayRef outputPadding)
{
    // A 1-D transposed convolution is treated as 2-D with a width of one, so the single col2im
    // path serves both.
    const bool oneD = input.dim() == 3;
    const Tensor x = oneD ? input.unsqueeze(-1) : input;
    const Tensor w = oneD ? weight.unsqueeze(-1) : weight;
    // Expands a parameter to two entries; in 1-D the second is fill (stride 1, padding 0),
    // matching the added width of one.
    auto two = [oneD](at::IntArrayRef v, int64_t fill) {
        return std::vector<int64_t> {v[0], oneD ? fill : v[1]};
    };
    const auto s = two(stride, 1), p = two(padding, 0), op = two(outputPadding, 0);
    const int64_t B = x.size(0), Cin = x.size(1), H = x.size(2), W = x.size(3);
    const int64_t Cout = w.size(1), kh = w.size(2), kw = w.size(3);
    // [Cout·kh·kw, Cin] times [B, Cin, H·W] gives, for each batch item, every input position's
    // contribution to each output channel and kernel offset.
    const Tensor columns
        = at::matmul(low(w).reshape({Cin, Cout * kh * kw}).t(), low(x).reshape({B, Cin, H * W}))
              .to(at::kFloat);
    // The transposed-convolution size with unit dilation: H = 10, stride 2, padding 1, kernel 4,
    // output padding 0 gives 9·2 − 2 + 4 = 20.
    const int64_t outH = (H - 1) * s[0] - 2 * p[0] + kh + op[0];
    const int64_t outW = (W - 1) * s[1] - 2 * p[1] + kw + op[1];
    // col2im adds the overlapping columns at stride s and crops padding p, which is the
    // overlap-add of a transposed convolution.
    Tensor y = at::col2im(columns, {outH, outW}, {kh, kw}, {1, 1}, p, s);
    return oneD ? y.squeeze(-1) : y;
}

Tensor convolution(const Tensor& input, const Tensor& weight, const c10::optional<Tensor>& bias,
    at::IntArrayRef stride, at::IntArrayRef padding, at::IntArrayRef dilation, bool transposed,
    at::IntArrayRef outputPadding, int64_t groups, bool benchmark, bool deterministic, bool cudnn, bool tf32)
{
    c10::impl::ExcludeDispatchKeyGuard guard(kKey);
    // Product of the kernel's spatial sizes, e.g. 9 for a 3 x 3 kernel.
    int64_t kernel = 1;
    for (int64_t d = 2; d < weight.dim(); ++d)
        kernel *= weight.size(d);
    // Outputs by inputs of the product inside: transposed, the kernel goes with the outputs.
    const int64_t outputs = transposed ? weight.size(1) * kernel : weight.size(0);
    const int64_t inputs = transposed ? weight.size(0) : weight.size(1) * kernel;
    // Only float32 convolutions with 3- or 4-D input qualify; the third size passed to wide is the
    // threshold itself, so only the outputs and inputs sides are tested.
    const bool plain = allFloat({&input, &weight}) && (input.dim() == 3 || input.dim() == 4)
        && wide(outputs, inputs, kNarrowestBfloat16Product);
    bool unitDilation = true;
    for (int64_t d : dilation)
        unitDilation = unitDilation && d == 1;
    // The transposed path takes no groups or dilation, so it needs one group and unit dilation;
    // everything else, or a skipped type, runs in the library in float32.
    if (!plain || (transposed && (groups != 1 || !unitDilation || skip().transposed))
        || (!transposed && skip().conv))
        return at::_convolution(input, weight, bias, stride, padding, dilation, transposed, outputPadding,
            groups, benchmark, deterministic, cudnn, tf32);
    if (transposed)
        return addBias(transposedConv(input, weight, stride, padding, outputPadding), bias);
    // The bias is left out of the bfloat16 convolution and added in float32 after the result is
    // converted back.
    Tensor y = at::_convolution(low(input), low(weight), c10::nullopt, stride, padding, dilation, false,
        outputPadding, groups, benchmark, deterministic, cudnn, tf32);
    return addBias(y.to(at::kFloat), bias);
}

// Flattens all leading dimensions into rows for one product with the transposed weight, then
// restores them with the last size set to the weight's output count; the bias is added in float32.
Tensor projection(const Tensor& x, const Tensor& weight, const Tensor& bias)
{
    const Tensor flat = x.reshape({-1, x.size(-1)});
    auto shape = x.sizes().vec();
    shape.back() = weight.size(0);
    return at::mm(low(flat), low(weight).t()).to(at::kFloat).add_(bias).view(shape);
}

// The fused inference attention, taken apart so that its four products run in bfloat16.
std::tuple<Tensor, Tensor> attention(const Tensor& query, const Tensor& key, const Tensor& value,
    int64_t embed, int64_t heads, const Tensor& qkvWeight, const Tensor& qkvBias, const Tensor& projWeight,
    const Tensor& projBias, const c10::optional<Tensor>& mask, bool needWeights, bool averageWeights,
    c10::optional<int64_t> maskType)
{
    c10::impl::ExcludeDispatchKeyGuard guard(kKey);
    // A mask, requested weights, input that is not 3-D, a skipped attention type or any
    // non-float32 operand takes the library's fused kernel, since the path below returns no
    // weights and applies no mask.
    if ((mask && mask->defined()) || needWeights || query.dim() != 3 || skip().attention
        || !allFloat({&query, &key, &value, &qkvWeight}))
        return at::_native_multi_head_attention(query, key, value, embed, heads, qkvWeight, qkvBias,
            projWeight, projBias, mask, needWeights, averageWeights, maskType);
    // D is the width of one head: embed 512 over 8 heads gives 64.
    const int64_t B = query.size(0), Tq = query.size(1), Tk = key.size(1), D = embed / heads;
    // Projects with the query, key or value third of the packed weight and bias (part 0, 1 or 2)
    // and reshapes to [B, heads, T, D].
    auto split = [&](const Tensor& x, int64_t part, int64_t T) {
        return projection(x, qkvWeight.narrow(0, part * embed, embed), qkvBias.narrow(0, part * embed, embed))
            .view({B, T, heads, D})
            .transpose(1, 2);
    };
    // Scaling the queries by 1/sqrt(D) before the product equals scaling the scores; D = 64 gives
    // 0.125.
    const Tensor q = split(query, 0, Tq).mul_(1.0 / std::sqrt(static_cast<double>(D)));
    const Tensor k = split(key, 1, Tk), v = split(value, 2, Tk);
    // The scores are [B, heads, Tq, Tk]; the softmax over the keys runs in float32.
    const Tensor weights = at::matmul(low(q), low(k).transpose(-2, -1)).to(at::kFloat).softmax(-1);
    const Tensor mixed
        = at::matmul(low(weights), low(v)).to(at::kFloat).transpose(1, 2).reshape({B, Tq, embed});
    // The second element is an undefined tensor, as no weights were asked for.
    return {projection(mixed, projWeight, projBias), Tensor()};
}

// Discards every warning while it is installed.
class SilentWarnings : public c10::WarningHandler
{
public:
    void process(const c10::SourceLocation&, const std::string&, bool) override { }
};

void registerKernels()
{
    // call_once makes the registration happen once per process, even when several threads open
    // their first scope together.
    static std::once_flag once;
    std::call_once(once, [] {
        // Replacing the library's kernels makes it warn once per operator; that is intended here.
        SilentWarnings silent;
        c10::Warning::WarningHandlerGuard quiet(&silent);
        // Static so the library object, and the registrations it holds, live for the rest of the
        // process.
        static torch::Library library(torch::Library::IMPL, "aten", kKey, __FILE__, __LINE__);
        library.impl("mm", TORCH_FN(mm));
        library.impl("bmm", TORCH_FN(bmm));
        library.impl("addmm", TORCH_FN(addmm));
        library.impl("baddbmm", TORCH_FN(baddbmm));
        library.impl("_convolution", TORCH_FN(convolution));
        library.impl("_native_multi_head_attention", TORCH_FN(attention));
        // Composite operators reach the kernels above through their parts; their own autocast
        // kernels would hand bfloat16 on, so they pass through. The rest stays float32.
        for (const char* name : {"conv1d", "conv2d", "conv3d", "conv_transpose1d", "conv_transpose2d.input",
                 "conv_transpose3d.input", "linear", "matmul", "addbmm", "prelu", "conv_tbc",
                 "_convolution.deprecated"})
            library.impl(name, torch::CppFunction::makeFallthrough());
    });
}

} // namespace

// Any value other than Bfloat16 is named float32.
const char* precisionName(MatrixPrecision precision)
{
    return precision == MatrixPrecision::Bfloat16 ? "bfloat16" : "float32";
}

// The match is exact and case-sensitive: "Float32" gives nullopt.
std::optional<MatrixPrecision> parsePrecision(const std::string& text)
{
    if (text == "float32")
        return MatrixPrecision::Float32;
    if (text == "bfloat16")
        return MatrixPrecision::Bfloat16;
    return std::nullopt;
}

// Only the first line starting with "flags" is searched, whole word by whole word, so "avx512"
// does not match "avx512f"; an unreadable file gives false.
bool cpuHasFlag(const std::string& flag)
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line);
            for (std::string w; words >> w;)
                if (w == flag)
                    return true;
            return false;
        }
    return false;
}

bool cpuHasBfloat16()
{
    // Computed once per process; the first call may read /proc/cpuinfo twice.
    static const bool has = cpuHasFlag("avx512_bf16") || cpuHasFlag("amx_bf16");
    return has;
}

MatrixPrecision currentMatrixPrecision()
{
    // Reads the calling thread's autocast flag, which MatrixPrecisionScope sets.
    return at::autocast::is_cpu_enabled() ? MatrixPrecision::Bfloat16 : MatrixPrecision::Float32;
}

// An explicit float32 always wins; bfloat16 needs bfloat16 instructions; any other choice, such as
// "auto", also needs AMX and a model flagged accurate. "auto" on a CPU with avx512_bf16 but no
// amx_bf16 gives float32.
PrecisionChoice choosePrecision(const std::string& choice, bool modelAccurateInBfloat16)
{
    if (choice == "float32")
        return {MatrixPrecision::Float32, "Matrix work in float32 (as asked)"};
    if (!cpuHasBfloat16())
        return {MatrixPrecision::Float32,
            choice == "bfloat16" ? "Matrix work in float32: this CPU has no bfloat16 instructions"
                                 : "Matrix work in float32 (this CPU has no bfloat16 instructions)"};
    if (choice == "bfloat16")
        return {MatrixPrecision::Bfloat16, "Matrix work in bfloat16 (as asked)"};
    static const bool amx = cpuHasFlag("amx_bf16");
    if (!amx)
        return {MatrixPrecision::Float32, "Matrix work in float32 (bfloat16 without AMX gains too little)"};
    if (!modelAccurateInBfloat16)
        return {MatrixPrecision::Float32,
            "Matrix work in float32 (this model was not measured accurate enough in bfloat16)"};
    return {MatrixPrecision::Bfloat16, "Matrix work in bfloat16 (AMX)"};
}

MatrixPrecisionScope::MatrixPrecisionScope(MatrixPrecision precision)
    : m_enabled(precision == MatrixPrecision::Bfloat16)
    , m_wasEnabled(at::autocast::is_cpu_enabled())
{
    // The kernels are registered before autocast is switched on, so the first bfloat16 product
    // already meets them.
    if (m_enabled)
        registerKernels();
    at::autocast::set_cpu_enabled(m_enabled);
}

MatrixPrecisionScope::~MatrixPrecisionScope()
{
    // Restoring the earlier flag rather than clearing it is what lets scopes nest.
    at::autocast::set_cpu_enabled(m_wasEnabled);
}

} // namespace vela::neural
