// Forces inlining where a helper must become part of its caller's loop.
#pragma once

#if defined(_MSC_VER)
#define PIXTRA_ALWAYS_INLINE __forceinline
#elif defined(__GNUC__)
#define PIXTRA_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define PIXTRA_ALWAYS_INLINE inline
#endif
