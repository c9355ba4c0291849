// Per-cell operations on signed 32-bit cells. Arithmetic wraps modulo 2^32:
// it is done on unsigned values, whose overflow is defined.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>

namespace pixtra::rastercalc::int_ops {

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
constexpr Int div(Int a, Int b) {
    const Int safe = (b == 0 || b == -1) ? 1 : b;
    const Int quotient = a / safe;
    return b == 0 ? 0 : b == -1 ? neg(a) : quotient;
}

// Remainder of the truncating division (sign of a); 0 for divisors 0 and -1.
constexpr Int mod(Int a, Int b) {
    const Int safe = (b == 0 || b == -1) ? 1 : b;
    const Int remainder = a % safe;
    return (b == 0 || b == -1) ? 0 : remainder;
}

// pow in double precision; a domain error gives 0. Otherwise p + 0.5 is
// clamped to the cell's range and truncated toward zero, so positive
// results round half up and negative ones move toward zero.
inline Int pow(Int a, Int b) {
    errno = 0;
    const double p = std::pow(static_cast<double>(a), static_cast<double>(b));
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

}  // namespace pixtra::rastercalc::int_ops
