// Per-cell operations on signed 32-bit cells. Arithmetic wraps modulo 2^32:
// it is done on unsigned values, whose overflow is defined.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>

#include "library_call.h"

// Internal linkage: each unit keeps its own copy, built with its own flags.
namespace pixtra::rastercalc::int_ops {
namespace {

using Int = int32_t;

constexpr uint32_t u(Int a) { return static_cast<uint32_t>(a); }
constexpr Int wrap(uint32_t v) { return static_cast<Int>(v); }

// -2147483648 stays -2147483648.
constexpr Int abs(Int a) { return a >= 0 ? a : wrap(0u - u(a)); }
constexpr Int neg(Int a) { return wrap(0u - u(a)); }
constexpr Int add(Int a, Int b) { return wrap(u(a) + u(b)); }
constexpr Int sub(Int a, Int b) { return wrap(u(a) - u(b)); }
constexpr Int diff(Int a, Int b) { return abs(sub(a, b)); }
constexpr Int mul(Int a, Int b) { return wrap(u(a) * u(b)); }

// Division by 0 gives 0. A divisor of -1 is negation, which keeps
// -2147483648 / -1 (not representable) from faulting: it gives -2147483648.
// Both divide by 1 instead (0 + 1, -1 + 2), so every quotient is in range,
// and are then mended with masks. It is all arithmetic on the comparisons,
// not selects: GCC would branch around the division where it knows the
// divisor is 1, and the loop would not vectorise.
constexpr Int safe_divisor(Int b) { return b + (b == 0) + 2 * (b == -1); }
constexpr uint32_t all_ones_if(bool holds) { return 0u - static_cast<uint32_t>(holds); }

// a / b truncated toward zero, for b neither 0 nor -1, through double
// precision, which vectorises: a, b and the quotient are exact in double,
// and the correctly rounded a / b never reaches an integer it is not equal
// to (a non-integral a / b lies at least 1/|b| from every integer; its
// rounding error is below |a / b| * 2^-53 <= 2^-22/|b|), so truncating it
// truncates the exact quotient.
constexpr Int truncated_quotient(Int a, Int b) {
    return static_cast<Int>(static_cast<double>(a) / static_cast<double>(b));
}

// (q ^ negate) - negate is -q where negate has all bits set, else q.
constexpr Int div(Int a, Int b) {
    const uint32_t quotient = u(truncated_quotient(a, safe_divisor(b)));
    const uint32_t negate = all_ones_if(b == -1);
    const uint32_t keep = ~all_ones_if(b == 0);
    return wrap(((quotient ^ negate) - negate) & keep);
}

// Remainder of the truncating division (sign of a): a - (a / b) * b, which
// the divisor 1 in place of 0 and -1 makes 0.
constexpr Int mod(Int a, Int b) {
    const Int divisor = safe_divisor(b);
    return sub(a, mul(truncated_quotient(a, divisor), divisor));
}

// pow in double precision; a domain error gives 0. Otherwise p + 0.5 is
// clamped to the cell's range and truncated toward zero, so positive
// results round half up and negative ones move toward zero.
inline Int pow(Int a, Int b) {
    errno = 0;
    const double p = library_pow(static_cast<double>(a), static_cast<double>(b));
    if (errno == EDOM) return 0;
    const double v = p + 0.5;
    if (v < -2147483648.0) return INT32_MIN;
    const double clamped = v < 2147483647.0 ? v : 2147483647.0;
    return static_cast<Int>(clamped);
}

constexpr Int invert(Int a) { return ~a; }
constexpr Int bit_and(Int a, Int b) { return a & b; }
constexpr Int bit_or(Int a, Int b) { return a | b; }
constexpr Int bit_xor(Int a, Int b) { return a ^ b; }
// Shift counts are taken modulo 32; bits leaving the cell are lost, and the
// right shift copies the sign bit.
constexpr Int lshift(Int a, Int b) { return wrap(u(a) << (b & 31)); }
constexpr Int rshift(Int a, Int b) { return a >> (b & 31); }

}  // namespace
}  // namespace pixtra::rastercalc::int_ops
