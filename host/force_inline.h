// Forces inlining where a helper must become part of its caller's loop.
#pragma once

#if defined(_MSC_VER)
#define PIXTRA_ALWAYS_INLINE __forceinline
#elif defined(__GNUC__)
#define PIXTRA_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define PIXTRA_ALWAYS_INLINE inline
#endif

// The same for a lambda, written after its parameters (MSVC: none needed).
#if defined(__GNUC__)
#define PIXTRA_INLINE_LAMBDA __attribute__((always_inline))
#else
#define PIXTRA_INLINE_LAMBDA
#endif
