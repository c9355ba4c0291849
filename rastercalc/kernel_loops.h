// The kernels' loops, one table per instruction set, each compiled in a unit
// of its own with that set's flags: the portable table in kernel_table.cpp,
// each set's from kernel_loops_vector.cpp, which the build compiles once per
// set (cmake/pixtra_cores.cmake). The module chooses one table at import
// (host/engine_choice.h) and publishes its loops' addresses as the handles.
#pragma once

#include <array>
#include <cstdint>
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

// A kernel's handle: its loop's address.
std::intptr_t loop_handle(const KernelLoop &loop);

// The kernel of a handle: its entry in kernel_table() and its loop.
struct HandledKernel {
    const Kernel *kernel;
    const KernelLoop *loop;
};

// The kernel whose loop, in one of this build's tables that the processor
// runs, has the handle's address; nulls when there is none. Every such table
// computes the same results, so the handles of any of them are kernels of
// this module; no other address is ever called.
HandledKernel find_kernel(std::intptr_t handle);

}  // namespace pixtra::rastercalc
