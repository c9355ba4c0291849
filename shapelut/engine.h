// The engine interface of _shapelut: what an engine is given and what it
// does. An engine evaluates a morphology LUT's verdicts over an image's
// interior, into an output image or as positions of the pixels it accepts,
// and finds a row's set bytes; each is one unit that owns its table format
// and its preparation of that table. Every engine makes each input row's
// neighbourhood codes once and combines three of them per output row
// (code_rows.h). The module chooses one engine at import
// (host/engine_choice.h).
//
// The engines: the portable one (engine_portable.cpp) and one per
// instruction set of the table in cmake/pixtra_cores.cmake (name, processor,
// flags per compiler, required CPU features, the SIMDe header its emulated
// build includes), each in engine_<set>.cpp, compiled with that set's flags
// and also, for the tests and fuzzers, against SIMDe (host/vector_unit.h).
// Adding one is its unit, its row of that table and its entry in
// pixtra_shapelut_core's list of units there. A vector unit starts with
// #include "vector_unit.h" (that gives it the set's intrinsics, or SIMDe's),
// states its primitives (vector_row.h says which) and ends with
//     const Engine PIXTRA_UNIT_SYMBOL(engine) = vector_engine<Primitives>(PIXTRA_UNIT_NAME, PIXTRA_UNIT_REQUIRES);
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
inline constexpr int engine_table_bytes = 8 * lut_entries * 4;

// A LUT as an engine reads it.
struct PreparedLut {
    // 1 at byte k of the words where neighbourhood index k's pixel is set,
    // else 0, the eight entries from 8w in low_bits[w].
    uint64_t low_bits[lut_entries / 8];
    // Skip stretches where all three rows are clear: index 0 gives 0 there.
    // Only match asks for it; its images are mostly clear, while on apply's
    // dense images the test would cost more than it saves.
    bool skip_clear;
    // The engine's own table, made from low_bits by its prepare.
    alignas(64) unsigned char table[engine_table_bytes];
};

// Room for three rows of neighbourhood codes (code_rows.h), `columns` each
// (a multiple of 64, the vector engines' rows being whole vectors): an
// image with more interior columns is taken in strips of that many.
struct CodeRing {
    uint8_t *rows[3];
    int columns;
};

// Where an engine's match puts what it finds: add(context, positions, count,
// x0, y) takes the pixels (x0 + positions[i], y), i < count; positions has
// room for the ring's columns.
struct PositionSink {
    void *context;
    void (*add)(void *context, const int32_t *positions, int count, int x0, int y) noexcept;
    int32_t *positions;
};

struct Engine {
    const char *name;
    Features required;  // what the processor must have to run it
    // Makes the engine's table in lut.table from lut.low_bits.
    void (*prepare)(PreparedLut &lut);
    // Writes the verdict bytes (255 or 0) of the interior pixels of in (its
    // width and height at least 3) to the same places of out, and returns
    // how many differ in their lowest bit from in's sample there.
    uint32_t (*apply)(const ImageRecord &in, const ImageRecord &out, const PreparedLut &lut, const CodeRing &ring);
    // Gives sink the interior pixels of image (its width and height at
    // least 3) whose verdict is set, in row-major order.
    void (*match)(const ImageRecord &image, const PreparedLut &lut, const CodeRing &ring, const PositionSink &sink);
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
