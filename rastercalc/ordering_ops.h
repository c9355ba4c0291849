// Operations both cell families define alike: minimum, maximum and the six
// comparisons, each by one comparison of a and b. Comparisons write the
// cell type's 1 and 0 (for floats 1.0 and +0.0); any comparison with a NaN is
// false except "not equal", and min and max then give b.
#pragma once

// Internal linkage: each unit keeps its own copy, built with its own flags.
namespace pixtra::rastercalc::ordering_ops {
namespace {

template <typename Cell> constexpr Cell min(Cell a, Cell b) { return a < b ? a : b; }
template <typename Cell> constexpr Cell max(Cell a, Cell b) { return a > b ? a : b; }

template <typename Cell> constexpr Cell truth(bool holds) { return holds ? Cell(1) : Cell(0); }
template <typename Cell> constexpr Cell eq(Cell a, Cell b) { return truth<Cell>(a == b); }
template <typename Cell> constexpr Cell ne(Cell a, Cell b) { return truth<Cell>(a != b); }
template <typename Cell> constexpr Cell lt(Cell a, Cell b) { return truth<Cell>(a < b); }
template <typename Cell> constexpr Cell le(Cell a, Cell b) { return truth<Cell>(a <= b); }
template <typename Cell> constexpr Cell gt(Cell a, Cell b) { return truth<Cell>(a > b); }
template <typename Cell> constexpr Cell ge(Cell a, Cell b) { return truth<Cell>(a >= b); }

}  // namespace
}  // namespace pixtra::rastercalc::ordering_ops
