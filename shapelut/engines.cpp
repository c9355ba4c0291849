// The engines this build holds, as the build lists them (pixtra_units.h),
// and a LUT's preparation for one of them.
#include "engine.h"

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
    for (int k = 0; k < lut_entries; ++k) {
        const bool set = rule == VerdictRule::lowest_bit ? (lut[k] & 1) != 0 : lut[k] != 0;
        prepared.verdict[k] = set ? 255 : 0;
    }
    prepared.skip_clear = rule == VerdictRule::non_zero && prepared.verdict[0] == 0;
    engine.prepare(prepared);
}

}  // namespace pixtra::shapelut
