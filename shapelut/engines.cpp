#include "engines.h"

#include <vector>

#include "cpu_features.h"

namespace pixtra::shapelut {
namespace {

std::vector<const Engine *> engines_of_this_processor() {
    std::vector<const Engine *> engines;
#if defined(PIXTRA_AVX2_ENGINES)
    if (cpu_has_avx2()) engines.push_back(&avx2_engine);
#endif
    engines.push_back(&portable_engine);
    return engines;
}

}  // namespace

std::span<const Engine *const> usable_engines() {
    static const std::vector<const Engine *> engines = engines_of_this_processor();
    return engines;
}

}  // namespace pixtra::shapelut
