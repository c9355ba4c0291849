// The kernels' loops, one table per instruction set, each compiled in a unit
// of its own with that set's flags: the portable table in kernel_table.cpp,
// the AVX2 table in kernel_loops_avx2.cpp. A kernel's handle calls its loop
// from the table of the chosen set.
#pragma once

#include <array>
#include <span>

#include "kernel_frame.h"
#include "kernel_list.h"

namespace pixtra::rastercalc {

// One kernel's loop; the member its arity calls for is set.
struct KernelLoop {
    UnaryKernel unary;
    BinaryKernel binary;
};

using LoopTable = std::array<KernelLoop, kernel_count>;

// Fills a loop table in the unit that includes it (image_loop is static).
struct LoopMaker {
    template <typename Cell, auto op>
    static constexpr KernelLoop unary(const char *) {
        return {&image_loop<Cell, op, ImageRecord>, nullptr};
    }
    template <typename Cell, auto op>
    static constexpr KernelLoop binary(const char *) {
        return {nullptr, &image_loop<Cell, op, ImageRecord, ImageRecord>};
    }
};

struct LoopEngine {
    const char *name;
    const LoopTable *loops;
};

extern const LoopTable portable_loops;
#if defined(PIXTRA_AVX2_ENGINES)
extern const LoopTable avx2_loops;
#endif

// The loop tables this processor runs, the fastest first; the portable one
// is always there, last.
std::span<const LoopEngine> usable_loop_engines();

}  // namespace pixtra::rastercalc
