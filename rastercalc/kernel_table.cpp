#include "kernel_table.h"

#include <array>

#include "float_ops.h"
#include "int_ops.h"
#include "ordering_ops.h"

namespace pixtra::rastercalc {
namespace {

template <typename Cell, auto op>
constexpr Kernel unary(const char *name) {
    return {name, Arity::unary, &unary_kernel<Cell, op>, nullptr};
}

template <typename Cell, auto op>
constexpr Kernel binary(const char *name) {
    return {name, Arity::binary, nullptr, &binary_kernel<Cell, op>};
}

using I = int32_t;
using F = float;
namespace i = int_ops;
namespace f = float_ops;
namespace o = ordering_ops;

constexpr std::array kernels{
    unary<I, i::abs>("abs_I"),
    unary<I, i::neg>("neg_I"),
    binary<I, i::add>("add_I"),
    binary<I, i::sub>("sub_I"),
    binary<I, i::diff>("diff_I"),
    binary<I, i::mul>("mul_I"),
    binary<I, i::div>("div_I"),
    binary<I, i::mod>("mod_I"),
    binary<I, o::min<I>>("min_I"),
    binary<I, o::max<I>>("max_I"),
    binary<I, i::pow>("pow_I"),
    unary<I, i::invert>("invert_I"),
    binary<I, i::bit_and>("and_I"),
    binary<I, i::bit_or>("or_I"),
    binary<I, i::bit_xor>("xor_I"),
    binary<I, i::lshift>("lshift_I"),
    binary<I, i::rshift>("rshift_I"),
    binary<I, o::eq<I>>("eq_I"),
    binary<I, o::ne<I>>("ne_I"),
    binary<I, o::lt<I>>("lt_I"),
    binary<I, o::le<I>>("le_I"),
    binary<I, o::gt<I>>("gt_I"),
    binary<I, o::ge<I>>("ge_I"),
    unary<F, f::abs>("abs_F"),
    unary<F, f::neg>("neg_F"),
    binary<F, f::add>("add_F"),
    binary<F, f::sub>("sub_F"),
    binary<F, f::diff>("diff_F"),
    binary<F, f::mul>("mul_F"),
    binary<F, f::div>("div_F"),
    binary<F, f::mod>("mod_F"),
    binary<F, o::min<F>>("min_F"),
    binary<F, o::max<F>>("max_F"),
    binary<F, f::pow>("pow_F"),
    binary<F, o::eq<F>>("eq_F"),
    binary<F, o::ne<F>>("ne_F"),
    binary<F, o::lt<F>>("lt_F"),
    binary<F, o::le<F>>("le_F"),
    binary<F, o::gt<F>>("gt_F"),
    binary<F, o::ge<F>>("ge_F"),
};
static_assert(kernels.size() == 40);

}  // namespace

std::span<const Kernel> kernel_table() { return kernels; }

std::intptr_t kernel_handle(const Kernel &kernel) {
    return kernel.arity == Arity::unary ? reinterpret_cast<std::intptr_t>(kernel.unary)
                                        : reinterpret_cast<std::intptr_t>(kernel.binary);
}

const Kernel *find_kernel(std::intptr_t handle) {
    for (const Kernel &kernel : kernels) {
        if (handle != 0 && kernel_handle(kernel) == handle) return &kernel;
    }
    return nullptr;
}

}  // namespace pixtra::rastercalc
