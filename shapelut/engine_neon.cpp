// The NEON engine: 16 pixels a vector. NEON is part of every AArch64
// processor, so it requires nothing there. A row's codes come from its low
// bits by shifts and inserts; for a verdict, the above code's low three bits
// and the at code's next three (one bit select) pick a byte of the 64 bytes
// of verdict bits (vqtbl4q_u8), and the below code the bit.
#include "vector_unit.h"

#include "engine.h"
#include "vector_row.h"

namespace pixtra::shapelut {
namespace {

struct Neon {
    static constexpr int lanes = 16;
    using Mask = LaneMask<lanes>;
    using Vector = uint8x16_t;
    using Verdicts = uint8x16_t;  // 0xFF where set, else 0
    using Lookup = uint8x16x4_t;

    static Lookup lookup_of(const VerdictBits &bits) {
        return {{vld1q_u8(bits.bytes), vld1q_u8(bits.bytes + 16), vld1q_u8(bits.bytes + 32), vld1q_u8(bits.bytes + 48)}};
    }

    PIXTRA_ALWAYS_INLINE static uint8x16_t load(const uint8_t *p) { return vld1q_u8(p); }
    PIXTRA_ALWAYS_INLINE static void store(uint8_t *p, uint8x16_t v) { vst1q_u8(p, v); }

    PIXTRA_ALWAYS_INLINE static uint8x16_t codes_of(const uint8_t *samples) {
        const uint8x16_t one = vdupq_n_u8(1);
        const uint8x16_t left = vandq_u8(load(samples - 1), one);
        const uint8x16_t centre = vandq_u8(load(samples), one);
        const uint8x16_t right = vandq_u8(load(samples + 1), one);
        const uint8x16_t code = vorrq_u8(vorrq_u8(left, vshlq_n_u8(centre, 1)), vshlq_n_u8(right, 2));
        return vorrq_u8(code, vshlq_n_u8(code, 3));
    }

    PIXTRA_ALWAYS_INLINE static uint8x16_t verdicts(uint8x16_t above, uint8x16_t at, uint8x16_t below,
                                                    const Lookup &lookup) {
        const uint8x16_t byte_index = vbslq_u8(vdupq_n_u8(0x38), at, above);
        const uint8x16_t byte = vqtbl4q_u8(lookup, byte_index);
        const uint8x16_t bit = vshlq_u8(vdupq_n_u8(1), vreinterpretq_s8_u8(vandq_u8(below, vdupq_n_u8(7))));
        return vtstq_u8(byte, bit);
    }

    PIXTRA_ALWAYS_INLINE static void store_verdicts(uint8_t *p, uint8x16_t verdicts) { store(p, verdicts); }

    // Bit i set for each lane i that is 0xFF (lanes are 0xFF or 0).
    PIXTRA_ALWAYS_INLINE static Mask mask_of(uint8x16_t flags) {
        static constexpr uint8_t bits[lanes] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t picked = vandq_u8(flags, vld1q_u8(bits));
        return static_cast<Mask>(vaddv_u8(vget_low_u8(picked)) | vaddv_u8(vget_high_u8(picked)) << 8);
    }

    PIXTRA_ALWAYS_INLINE static Mask changed(uint8x16_t verdicts, uint8x16_t at) {
        return mask_of(veorq_u8(verdicts, vtstq_u8(at, vdupq_n_u8(2))));
    }

    PIXTRA_ALWAYS_INLINE static bool clear(uint8x16_t a, uint8x16_t b, uint8x16_t c) {
        return vmaxvq_u8(vorrq_u8(vorrq_u8(a, b), c)) == 0;
    }

    PIXTRA_ALWAYS_INLINE static bool any_low_bit(const uint8_t *samples) {
        return vmaxvq_u8(vandq_u8(load(samples), vdupq_n_u8(1))) != 0;
    }

    PIXTRA_ALWAYS_INLINE static Mask non_zero(const uint8_t *bytes) {
        const uint8x16_t loaded = load(bytes);
        return mask_of(vtstq_u8(loaded, loaded));
    }

    // Read in place, as two overlapping loads of 8 bytes where the row has
    // them; shorter rows byte by byte.
    static Mask short_non_zero(const uint8_t *bytes, int count) {
        Mask set = 0;
        if (count >= 8) {
            set = half_non_zero(bytes) | half_non_zero(bytes + count - 8) << (count - 8);
        } else {
            for (int i = 0; i < count; ++i) set |= static_cast<Mask>(bytes[i] != 0) << i;
        }
        return set;
    }

    // Bit i set where samples[i] is non-zero, for i < 8.
    static Mask half_non_zero(const uint8_t *samples) {
        static constexpr uint8_t bits[8] = {1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x8_t loaded = vld1_u8(samples);
        return vaddv_u8(vand_u8(vtst_u8(loaded, loaded), vld1_u8(bits)));
    }
};

}  // namespace

extern const Engine PIXTRA_UNIT_SYMBOL(engine);
const Engine PIXTRA_UNIT_SYMBOL(engine) = vector_engine<Neon>(PIXTRA_UNIT_NAME, PIXTRA_UNIT_REQUIRES);

}  // namespace pixtra::shapelut
