// The per-pixel reference of _shapelut's engines, shared by the engine tests
// and the fuzzer: a pixel's neighbourhood index formed as the definition
// does, bit 3r + c from the lowest bit of the sample of row r (above, at,
// below) in column x-1+c.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

#include "engine.h"

namespace pixtra::shapelut {

inline int neighbourhood_index(const uint8_t *above, const uint8_t *at, const uint8_t *below, int x) {
    const uint8_t *rows[] = {above, at, below};
    int index = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) index |= (rows[r][x - 1 + c] & 1) << (3 * r + c);
    }
    return index;
}

// How each engine of this build ran here, one line each: natively, emulated
// (SIMDe), both, or not at all, with the features the processor lacks.
inline std::string engine_report() {
    std::string report;
    for (const Engine *engine : built_engines()) {
        const std::string name = engine->name;
        bool emulated = false;
        for (const Engine *twin : emulated_engines()) emulated = emulated || twin->name == name + "_emulated";
        const Features missing = engine->required & ~cpu_features();
        std::string lacks;
        for (size_t bit = 0; bit < std::size(feature_names); ++bit) {
            if (missing >> bit & 1) lacks += std::string(" ") + feature_names[bit];
        }
        report += "engine " + name + ": " +
                  (missing == 0 ? (emulated ? "ran natively and emulated (SIMDe)" : "ran natively")
                                : (emulated ? "ran emulated (SIMDe) only" : "not run at all")) +
                  (missing == 0 ? "" : "; the processor lacks" + lacks) + "\n";
    }
    // The emulated engines of other processors' sets (NEON on x86-64, the
    // x86 ones on AArch64), which this build has no native unit of.
    for (const Engine *twin : emulated_engines()) {
        const std::string name = twin->name;
        const std::string set = name.substr(0, name.size() - std::string("_emulated").size());
        bool native = false;
        for (const Engine *engine : built_engines()) native = native || engine->name == set;
        if (!native) report += "engine " + set + ": ran emulated (SIMDe) only; a set of another processor\n";
    }
    return report;
}

}  // namespace pixtra::shapelut
