// The kernels' loops, one table per instruction set, each compiled in a unit
// of its own with that set's flags: the portable table in kernel_table.cpp,
// each set's in kernel_loops_<set>.cpp (the sets: cmake/pixtra_cores.cmake).
// A kernel's handle calls its loop from the table in use, which the module
// chooses at import (host/engine_choice.h).
#pragma once

#include <array>
#include <span>

#include "cpu_features.h"
#include "kernel_frame.h"
#include "kernel_list.h"
#include "kernel_table.h"

namespace pixtra::rastercalc {

// One kernel's loop; the member its arity calls for is set.
struct KernelLoop {
    UnaryKernel unary;
    BinaryKernel binary;
};

using LoopTable = std::array<KernelLoop, kernel_count>;

struct LoopEngine {
    const char *name;
    Features required;  // what the processor must have to run it
    const LoopTable *loops;
};

namespace {

// Fills a loop table in the unit that includes it (image_loop has internal
// linkage).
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

}  // namespace

// The loop tables this build holds, fastest first, the portable one last;
// each runs where the processor has what it requires.
std::span<const LoopEngine *const> built_loop_engines();

// The table the kernels' handles run (the portable one until one is chosen).
void use_loop_engine(const LoopEngine &engine);
const LoopEngine &loop_engine_in_use();

}  // namespace pixtra::rastercalc
