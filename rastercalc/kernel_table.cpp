#include "kernel_table.h"

#include <array>

#include "float_ops.h"
#include "int_ops.h"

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

constexpr std::array kernels{
    unary<I, i::abs>("abs_I"),
    unary<I, i::neg>("neg_I"),
    binary<I, i::add>("add_I"),
    binary<I, i::sub>("sub_I"),
    binary<I, i::diff>("diff_I"),
    binary<I, i::mul>("mul_I"),
    binary<I, i::div>("div_I"),
    binary<I, i::mod>("mod_I"),
    binary<I, i::min>("min_I"),
    binary<I, i::max>("max_I"),
    binary<I, i::pow>("pow_I"),
    unary<I, i::invert>("invert_I"),
    binary<I, i::bit_and>("and_I"),
    binary<I, i::bit_or>("or_I"),
    binary<I, i::bit_xor>("xor_I"),
    binary<I, i::lshift>("lshift_I"),
    binary<I, i::rshift>("rshift_I"),
    binary<I, i::eq>("eq_I"),
    binary<I, i::ne>("ne_I"),
    binary<I, i::lt>("lt_I"),
    binary<I, i::le>("le_I"),
    binary<I, i::gt>("gt_I"),
    binary<I, i::ge>("ge_I"),
    unary<F, f::abs>("abs_F"),
    unary<F, f::neg>("neg_F"),
    binary<F, f::add>("add_F"),
    binary<F, f::sub>("sub_F"),
    binary<F, f::diff>("diff_F"),
    binary<F, f::mul>("mul_F"),
    binary<F, f::div>("div_F"),
    binary<F, f::mod>("mod_F"),
    binary<F, f::min>("min_F"),
    binary<F, f::max>("max_F"),
    binary<F, f::pow>("pow_F"),
    binary<F, f::eq>("eq_F"),
    binary<F, f::ne>("ne_F"),
    binary<F, f::lt>("lt_F"),
    binary<F, f::le>("le_F"),
    binary<F, f::gt>("gt_F"),
    binary<F, f::ge>("ge_F"),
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
