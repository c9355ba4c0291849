#include "kernel_table.h"

#include <utility>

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
constexpr const LoopEngine *built[] = {PIXTRA_NATIVE_UNITS(PIXTRA_ADDRESS) &portable_loops};
#undef PIXTRA_ADDRESS

const LoopEngine *engine_in_use = &portable_loops;

PIXTRA_ALWAYS_INLINE const LoopTable &chosen_loops() { return *engine_in_use->loops; }

// A kernel's entry, whose address is its handle: its loop from the chosen
// table.
template <size_t n>
void unary_entry(const ImageRecord *out, const ImageRecord *in) {
    chosen_loops()[n].unary(out, in);
}

template <size_t n>
void binary_entry(const ImageRecord *out, const ImageRecord *in1, const ImageRecord *in2) {
    chosen_loops()[n].binary(out, in1, in2);
}

struct NameMaker {
    struct Named {
        const char *name;
        Arity arity;
    };
    template <typename, auto>
    static constexpr Named unary(const char *name) {
        return {name, Arity::unary};
    }
    template <typename, auto>
    static constexpr Named binary(const char *name) {
        return {name, Arity::binary};
    }
};

constexpr auto names = kernel_list<NameMaker>();

template <size_t n>
constexpr Kernel kernel_entry() {
    return names[n].arity == Arity::unary ? Kernel{names[n].name, Arity::unary, &unary_entry<n>, nullptr}
                                          : Kernel{names[n].name, Arity::binary, nullptr, &binary_entry<n>};
}

template <size_t... n>
constexpr std::array<Kernel, kernel_count> kernel_entries(std::index_sequence<n...>) {
    return {kernel_entry<n>()...};
}

constexpr auto kernels = kernel_entries(std::make_index_sequence<kernel_count>());

}  // namespace

std::span<const LoopEngine *const> built_loop_engines() { return built; }

void use_loop_engine(const LoopEngine &engine) { engine_in_use = &engine; }

const LoopEngine &loop_engine_in_use() { return *engine_in_use; }

std::span<const Kernel> kernel_table() { return kernels; }

std::intptr_t kernel_handle(const Kernel &kernel) {
    return kernel.arity == Arity::unary ? reinterpret_cast<std::intptr_t>(kernel.unary)
                                        : reinterpret_cast<std::intptr_t>(kernel.binary);
}

const Kernel *find_kernel(std::intptr_t handle) {
    for (const Kernel &kernel : kernels) {
        if (handle != 0 && kernel_handle(kernel) == handle) return &kernel;
    }
    return nullptr;
}

}  // namespace pixtra::rastercalc
