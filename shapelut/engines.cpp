// The engines this build holds, as the build lists them (pixtra_units.h),
// and a LUT's preparation for one of them.
#include "engine.h"

#include <cstring>

#include "pixtra_units.h"

namespace pixtra::shapelut {

extern const Engine portable_engine;
#define PIXTRA_DECLARE(unit) extern const Engine unit##_engine;
PIXTRA_NATIVE_UNITS(PIXTRA_DECLARE)
PIXTRA_EMULATED_UNITS(PIXTRA_DECLARE)
#undef PIXTRA_DECLARE

namespace {

#define PIXTRA_ADDRESS(unit) &unit##_engine,
constexpr const Engine *built[] = {PIXTRA_NATIVE_UNITS(PIXTRA_ADDRESS) &portable_engine};
constexpr const Engine *emulated[] = {PIXTRA_EMULATED_UNITS(PIXTRA_ADDRESS) nullptr};
#undef PIXTRA_ADDRESS

}  // namespace

std::span<const Engine *const> built_engines() { return built; }

std::span<const Engine *const> emulated_engines() { return std::span(emulated).first(std::size(emulated) - 1); }

void prepare_lut(const uint8_t *lut, VerdictRule rule, const Engine &engine, PreparedLut &prepared) {
    // Eight entries a word. A byte is non-zero when its low seven bits plus
    // 0x7f carry into its top bit, or that bit is set: no carry crosses bytes.
    constexpr uint64_t low = 0x0101010101010101;
    constexpr uint64_t seven_bits = 0x7f7f7f7f7f7f7f7f;
    for (int w = 0; w < lut_entries / 8; ++w) {
        uint64_t entries;
        std::memcpy(&entries, lut + 8 * w, sizeof entries);
        prepared.low_bits[w] = rule == VerdictRule::lowest_bit
                                   ? entries & low
                                   : ((((entries & seven_bits) + seven_bits) | entries) >> 7) & low;
    }
    prepared.skip_clear = rule == VerdictRule::non_zero && (prepared.low_bits[0] & 1) == 0;
    engine.prepare(prepared);
}

}  // namespace pixtra::shapelut
