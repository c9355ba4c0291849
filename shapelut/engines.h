// The engines that evaluate a morphology LUT over rows and scan rows for set
// bytes: the portable one, and one per instruction set, each compiled in a
// unit of its own with that set's flags. One engine is chosen per call and
// then given whole rows (or, where a buffer takes the result, runs of up to
// run_length pixels).
//
// Adding an engine for an instruction set: its unit (engine_<set>.cpp,
// defining <set>_engine), the set's line in cmake/pixtra_cores.cmake (name
// and flags), its check in cpu_features.h and its line in usable_engines().
#pragma once

#include <cstdint>
#include <span>

#include "lut_tables.h"
#include "neighbourhood.h"

namespace pixtra::shapelut {

struct Engine {
    const char *name;
    // Fills the part of LutTables this engine reads (verdict is set).
    void (*prepare)(LutTables &tables);
    // Writes the verdict bytes of pixels 0 .. count-1 of rows (count >= 1)
    // to out[0 .. count-1], and returns how many differ in their lowest bit
    // from the sample at rows.at.
    uint32_t (*verdict_row)(const RowTriple &rows, int count, const LutTables &tables, uint8_t *out);
    // Writes, in increasing order, each i < count whose bytes[i] is non-zero
    // to positions, which has room for count; returns how many.
    int (*set_bytes)(const uint8_t *bytes, int count, int32_t *positions);
};

extern const Engine portable_engine;
#if defined(PIXTRA_AVX2_ENGINES)
extern const Engine avx2_engine;
#endif

// The engines this processor runs, the fastest first; the portable one is
// always there, last.
std::span<const Engine *const> usable_engines();

// The fastest of them, which the module's methods use.
inline const Engine &chosen_engine() { return *usable_engines().front(); }

}  // namespace pixtra::shapelut
