#include "kernel_table.h"

#include <utility>
#include <vector>

#include "kernel_loops.h"

namespace pixtra::rastercalc {

const LoopTable portable_loops = kernel_list<LoopMaker>();

namespace {

std::vector<LoopEngine> loop_engines_of_this_processor() {
    std::vector<LoopEngine> engines;
#if defined(PIXTRA_AVX2_ENGINES)
    if (cpu_has_avx2()) engines.push_back({"avx2", &avx2_loops});
#endif
    engines.push_back({"portable", &portable_loops});
    return engines;
}

const LoopTable &chosen_loops() {
    static const LoopTable &loops = *usable_loop_engines().front().loops;
    return loops;
}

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

std::span<const LoopEngine> usable_loop_engines() {
    static const std::vector<LoopEngine> engines = loop_engines_of_this_processor();
    return engines;
}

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
