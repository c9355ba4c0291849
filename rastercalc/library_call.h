// The C library's maths routines that kernels call, once per cell under
// every compiler. Each is called through a function that is never inlined:
// a loop that calls an opaque function is not vectorised, so no compiler can
// put vector maths routines of its own in place of the C library's (MSVC
// does at /O2, and their results differ from the C runtime's powf, which
// the results are compared with bit for bit). Internal linkage, as the ops.
#pragma once

#include <cmath>

#if defined(_MSC_VER) && !defined(__clang__)
#define PIXTRA_NEVER_INLINE __declspec(noinline)
#else
#define PIXTRA_NEVER_INLINE [[gnu::noinline]]
#endif

namespace pixtra::rastercalc {
namespace {

PIXTRA_NEVER_INLINE inline float library_powf(float a, float b) { return ::powf(a, b); }
PIXTRA_NEVER_INLINE inline double library_pow(double a, double b) { return std::pow(a, b); }
PIXTRA_NEVER_INLINE inline double library_fmod(double a, double b) { return std::fmod(a, b); }

}  // namespace
}  // namespace pixtra::rastercalc
