// The engine interface of _shapelut: what an engine is given and what it
// does. An engine evaluates a morphology LUT's verdicts over rows and finds
// a row's set bytes; each is one unit that owns its table format, its
// preparation of that table and its row loops. The module chooses one engine
// at import (host/engine_choice.h) and gives it whole rows, or, where a
// buffer takes the result, runs of up to run_length pixels.
//
// The engines: the portable one (engine_portable.cpp) and one per
// instruction set of the table in cmake/pixtra_cores.cmake (name, processor,
// flags per compiler, required CPU features, the SIMDe header its emulated
// build includes), each in engine_<set>.cpp, compiled with that set's flags
// and also, for the tests and fuzzers, against SIMDe (host/vector_unit.h).
// Adding one is its unit, its row of that table and its entry in
// pixtra_shapelut_core's list of units there. For NEON on AArch64,
// where it is the baseline and so requires no feature:
//     pixtra_instruction_set(neon aarch64 "" "" "" simde/arm/neon.h)
// and shapelut/engine_neon.cpp, which starts with #include "vector_unit.h"
// (that gives it <arm_neon.h>, or <simde/arm/neon.h> in the emulated build),
// may read the 64-byte verdict table of vector_row.h with vqtbl4q_u8, and
// ends with
//     const Engine PIXTRA_UNIT_SYMBOL(engine) = {PIXTRA_UNIT_NAME, PIXTRA_UNIT_REQUIRES, prepare, verdict_row,
//                                                 set_bytes};
// _rastercalc's loops for a set are rastercalc/kernel_loops_vector.cpp,
// listed for that set in pixtra_rastercalc_core. Nothing else names a set:
// the build lists the units it holds in pixtra_units.h, which engines.cpp
// and the choice read.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <type_traits>

#include "cpu_features.h"
#include "neighbourhood.h"

namespace pixtra::shapelut {

// What makes an entry's pixel set: apply reads the entry's lowest bit, match
// takes any non-zero entry.
enum class VerdictRule { lowest_bit, non_zero };

// Room for the largest engine table (the portable two-pixel table).
inline constexpr int engine_table_bytes = 8 * lut_entries * 2;

// A LUT as an engine reads it.
struct PreparedLut {
    uint8_t verdict[lut_entries];  // 255 where the index's pixel is set, else 0
    // Skip stretches where all three rows are clear: index 0 gives 0 there.
    // Only match asks for it; its images are mostly clear, while on apply's
    // dense images the test would cost more than it saves.
    bool skip_clear;
    // The engine's own table, made from verdict by its prepare.
    alignas(64) unsigned char table[engine_table_bytes];
};

struct Engine {
    const char *name;
    Features required;  // what the processor must have to run it
    // Makes the engine's table in lut.table from lut.verdict.
    void (*prepare)(PreparedLut &lut);
    // Writes the verdict bytes of pixels 0 .. count-1 of rows (count >= 1)
    // to out[0 .. count-1], and returns how many differ in their lowest bit
    // from the sample at rows.at.
    uint32_t (*verdict_row)(const RowTriple &rows, int count, const PreparedLut &lut, uint8_t *out);
    // Writes, in increasing order, each i < count whose bytes[i] is non-zero
    // to positions, which has room for count; returns how many.
    int (*set_bytes)(const uint8_t *bytes, int count, int32_t *positions);
};

// Fills prepared from lut (lut_entries bytes) by rule, with engine's table.
void prepare_lut(const uint8_t *lut, VerdictRule rule, const Engine &engine, PreparedLut &prepared);

// The engines this build holds, fastest first, the portable one last; each
// runs where the processor has what it requires.
std::span<const Engine *const> built_engines();

// The builds of the vector engines against SIMDe that the tests and the
// fuzzers link (none elsewhere): they run on every processor.
std::span<const Engine *const> emulated_engines();

namespace {

// An engine's table of type Table, in the room a PreparedLut keeps for it.
// Tables are plain arrays of integers, objects the room's bytes make
// implicitly: no constructor runs (and no placement new is called, whose
// out-of-line copy a vector unit would share with the others).
template <class Table>
Table &new_table(PreparedLut &lut) {
    static_assert(sizeof(Table) <= sizeof lut.table && alignof(Table) <= 64);
    static_assert(std::is_trivially_default_constructible_v<Table> && std::is_trivially_destructible_v<Table>);
    return *std::launder(reinterpret_cast<Table *>(lut.table));
}

template <class Table>
const Table &table_of(const PreparedLut &lut) {
    return *std::launder(reinterpret_cast<const Table *>(lut.table));
}

}  // namespace

}  // namespace pixtra::shapelut
