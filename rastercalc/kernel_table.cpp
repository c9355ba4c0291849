/*
 * Builds the name table and the portable loops from the same kernel list, and joins the portable
 * engine to those of the native units in one array. A handle is resolved by comparing it with the
 * addresses in these constant tables, so no registration or start-up order is involved.
 */
#include "kernel_table.h"

#include "kernel_loops.h"
#include "pixtra_units.h"

namespace pixtra::rastercalc {

#define PIXTRA_DECLARE(unit) extern const LoopEngine unit##_loops;
PIXTRA_NATIVE_UNITS(PIXTRA_DECLARE)
#undef PIXTRA_DECLARE

namespace {

constexpr LoopTable portable_table = kernel_list<LoopMaker>();
constexpr LoopEngine portable_loops = {"portable", 0, &portable_table};

#define PIXTRA_ADDRESS(unit) &unit##_loops,
// Each native unit expands to its address and a comma, so the array stays valid, with the portable
// engine alone, when no unit is listed.
constexpr const LoopEngine *built[] = {PIXTRA_NATIVE_UNITS(PIXTRA_ADDRESS) &portable_loops};
#undef PIXTRA_ADDRESS

struct NameMaker {
    template <typename, auto>
    static constexpr Kernel unary(const char *name) {
        return {name, Arity::unary};
    }
    template <typename, auto>
    static constexpr Kernel binary(const char *name) {
        return {name, Arity::binary};
    }
};

constexpr auto kernels = kernel_list<NameMaker>();

}  // namespace

std::span<const LoopEngine *const> built_loop_engines() { return built; }

std::span<const Kernel> kernel_table() { return kernels; }

std::intptr_t loop_handle(const KernelLoop &loop) {
    return loop.unary != nullptr ? reinterpret_cast<std::intptr_t>(loop.unary)
                                 : reinterpret_cast<std::intptr_t>(loop.binary);
}

HandledKernel find_kernel(std::intptr_t handle) {
    if (handle == 0) return {nullptr, nullptr};
    for (const LoopEngine *engine : built) {
        // Skips an engine needing any feature the processor lacks: required 6 with features 2
        // leaves 4. The portable engine requires 0 and is always searched.
        if ((engine->required & ~cpu_features()) != 0) continue;
        for (size_t n = 0; n < kernels.size(); ++n) {
            const KernelLoop &loop = (*engine->loops)[n];
            if (loop_handle(loop) == handle) return {&kernels[n], &loop};
        }
    }
    return {nullptr, nullptr};
}

}  // namespace pixtra::rastercalc
