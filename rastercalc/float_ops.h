// Per-cell operations on 32-bit IEEE 754 cells, in single precision unless
// noted. Infinities and NaNs pass through; nothing reports an error.
#pragma once

#include <cmath>
#include <cstdint>

#include "library_call.h"

// Internal linkage: each unit keeps its own copy, built with its own flags.
namespace pixtra::rastercalc::float_ops {
namespace {

using Float = float;

constexpr uint32_t sign_bit = 0x80000000u;
// The compilers' builtin rather than std::bit_cast, whose out-of-line copy in
// an unoptimised build would be shared between units.
constexpr Float with_bits(uint32_t bits) { return __builtin_bit_cast(Float, bits); }
constexpr uint32_t bits_of(Float a) { return __builtin_bit_cast(uint32_t, a); }

constexpr Float abs(Float a) { return with_bits(bits_of(a) & ~sign_bit); }
constexpr Float neg(Float a) { return with_bits(bits_of(a) ^ sign_bit); }
constexpr Float add(Float a, Float b) { return a + b; }
constexpr Float sub(Float a, Float b) { return a - b; }
constexpr Float diff(Float a, Float b) { return abs(a - b); }
constexpr Float mul(Float a, Float b) { return a * b; }

// A divisor comparing equal to zero (either sign) gives +0.0. The quotient is
// computed unconditionally and masked to +0.0, so the loop vectorises (a
// select would be turned back into a branch around the division).
constexpr Float div(Float a, Float b) {
    const Float quotient = a / b;
    const uint32_t keep = b == 0.0f ? 0u : ~0u;
    return with_bits(bits_of(quotient) & keep);
}

// fmod in double precision, rounded back; +0.0 for a zero divisor.
inline Float mod(Float a, Float b) {
    if (b == 0.0f) return 0.0f;
    return static_cast<Float>(library_fmod(static_cast<double>(a), static_cast<double>(b)));
}

inline Float pow(Float a, Float b) { return library_powf(a, b); }

}  // namespace
}  // namespace pixtra::rastercalc::float_ops
