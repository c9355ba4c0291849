// The 40 kernels in publication order, written once: each unit that needs a
// table of them (the kernel table, each instruction set's loops) asks a maker
// of its own for one entry per kernel, Make::unary<Cell, op>(name) or
// Make::binary<Cell, op>(name). Internal linkage, as the ops.
#pragma once

#include <array>
#include <cstdint>

#include "float_ops.h"
#include "int_ops.h"
#include "ordering_ops.h"

namespace pixtra::rastercalc {

// LoopTable in kernel_loops.h takes its size from this number, while the list below gets its own
// from its entries. The two must change together: a 41st entry with the count left at 40 makes
// every LoopTable initialiser a type mismatch, which stops the build.
inline constexpr int kernel_count = 40;

namespace {

// The maker decides what the list becomes: LoopMaker turns each entry into a loop address and
// ignores the name, NameMaker keeps the name and arity and ignores the cell type and op. A maker's
// unary and binary must return one and the same type, or the array's element type cannot be
// deduced.
template <class Make>
constexpr auto kernel_list() {
    using I = int32_t;
    using F = float;
    namespace i = int_ops;
    namespace f = float_ops;
    namespace o = ordering_ops;
    // An entry's position is its identity. find_kernel and publish_kernels pair entry n of the
    // name table with entry n of a loop table, so add_I, at index 2, finds its loop at index 2
    // too. Names must stay distinct, as each becomes a key of the module's dictionary and a repeat
    // would replace the earlier handle.
    return std::array{
        Make::template unary<I, i::abs>("abs_I"),
        Make::template unary<I, i::neg>("neg_I"),
        Make::template binary<I, i::add>("add_I"),
        Make::template binary<I, i::sub>("sub_I"),
        Make::template binary<I, i::diff>("diff_I"),
        Make::template binary<I, i::mul>("mul_I"),
        Make::template binary<I, i::div>("div_I"),
        Make::template binary<I, i::mod>("mod_I"),
        Make::template binary<I, o::min<I>>("min_I"),
        Make::template binary<I, o::max<I>>("max_I"),
        Make::template binary<I, i::pow>("pow_I"),
        Make::template unary<I, i::invert>("invert_I"),
        Make::template binary<I, i::bit_and>("and_I"),
        Make::template binary<I, i::bit_or>("or_I"),
        Make::template binary<I, i::bit_xor>("xor_I"),
        Make::template binary<I, i::lshift>("lshift_I"),
        Make::template binary<I, i::rshift>("rshift_I"),
        Make::template binary<I, o::eq<I>>("eq_I"),
        Make::template binary<I, o::ne<I>>("ne_I"),
        Make::template binary<I, o::lt<I>>("lt_I"),
        Make::template binary<I, o::le<I>>("le_I"),
        Make::template binary<I, o::gt<I>>("gt_I"),
        Make::template binary<I, o::ge<I>>("ge_I"),
        Make::template unary<F, f::abs>("abs_F"),
        Make::template unary<F, f::neg>("neg_F"),
        Make::template binary<F, f::add>("add_F"),
        Make::template binary<F, f::sub>("sub_F"),
        Make::template binary<F, f::diff>("diff_F"),
        Make::template binary<F, f::mul>("mul_F"),
        Make::template binary<F, f::div>("div_F"),
        Make::template binary<F, f::mod>("mod_F"),
        Make::template binary<F, o::min<F>>("min_F"),
        Make::template binary<F, o::max<F>>("max_F"),
        Make::template binary<F, f::pow>("pow_F"),
        Make::template binary<F, o::eq<F>>("eq_F"),
        Make::template binary<F, o::ne<F>>("ne_F"),
        Make::template binary<F, o::lt<F>>("lt_F"),
        Make::template binary<F, o::le<F>>("le_F"),
        Make::template binary<F, o::gt<F>>("gt_F"),
        Make::template binary<F, o::ge<F>>("ge_F"),
    };
}

}  // namespace
}  // namespace pixtra::rastercalc
