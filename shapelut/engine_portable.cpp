// The portable engine: the codes of a row and the indices of a block of
// pixels in loops that vectorise, then one read of the 512 verdict bytes a
// pixel.
#include <cstring>

#include "code_rows.h"
#include "engine.h"

namespace pixtra::shapelut {
namespace {

// The verdict bytes, 255 or 0, by neighbourhood index.
struct VerdictBytes {
    uint8_t bytes[lut_entries];
};

void prepare(PreparedLut &lut) {
    VerdictBytes &table = new_table<VerdictBytes>(lut);
    for (int w = 0; w < lut_entries / 8; ++w) {
        const uint64_t bytes = lut.low_bits[w] * 255;  // each byte 0 or 1, so no carry between them
        std::memcpy(table.bytes + 8 * w, &bytes, sizeof bytes);
    }
}

// Pixels whose indices are made in one pass before their verdicts are read.
constexpr int block = 256;

uint64_t load_word(const uint8_t *bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

struct Portable {
    using Lookup = const uint8_t *;

    static Lookup lookup_of(const PreparedLut &lut) { return table_of<VerdictBytes>(lut).bytes; }

    // Codes as they are: left | centre << 1 | right << 2.
    static void codes(const uint8_t *row, int count, uint8_t *codes) {
        for (int i = 0; i < count; ++i) {
            codes[i] = static_cast<uint8_t>((row[i - 1] & 1) | (row[i] & 1) << 1 | (row[i + 1] & 1) << 2);
        }
    }

    static void indices(const uint8_t *above, const uint8_t *at, const uint8_t *below, int count, uint16_t *index) {
        for (int i = 0; i < count; ++i) index[i] = static_cast<uint16_t>(above[i] | at[i] << 3 | below[i] << 6);
    }

    static uint32_t apply_row(const uint8_t *above, const uint8_t *at, const uint8_t *below, int count,
                              Lookup verdicts, uint8_t *out) {
        uint32_t differ = 0;
        for (int i = 0; i < count; ++i) {
            const uint8_t verdict = verdicts[above[i] | at[i] << 3 | below[i] << 6];
            out[i] = verdict;
            differ += (verdict ^ at[i] >> 1) & 1u;
        }
        return differ;
    }

    static int match_row(const uint8_t *above, const uint8_t *at, const uint8_t *below, int count,
                         Lookup verdicts, bool skip_clear, int32_t *positions) {
        int found = 0;
        int i = 0;
        // Eight clear pixels at a time, where all three codes are 0.
        for (; i + 8 <= count; i += 8) {
            if (skip_clear && (load_word(above + i) | load_word(at + i) | load_word(below + i)) == 0) continue;
            for (int j = i; j < i + 8; ++j) {
                positions[found] = j;  // written always, kept when set: no branch
                found += verdicts[above[j] | at[j] << 3 | below[j] << 6] != 0;
            }
        }
        for (; i < count; ++i) {
            positions[found] = i;
            found += verdicts[above[i] | at[i] << 3 | below[i] << 6] != 0;
        }
        return found;
    }
};

int set_bytes(const uint8_t *bytes, int count, int32_t *positions) {
    int found = 0;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        if (load_word(bytes + i) == 0) continue;
        for (int j = i; j < i + 8; ++j) {
            positions[found] = j;  // written always, kept when set: no branch
            found += bytes[j] != 0;
        }
    }
    for (; i < count; ++i) {
        positions[found] = i;
        found += bytes[i] != 0;
    }
    return found;
}

}  // namespace

extern const Engine portable_engine;
const Engine portable_engine = {"portable", 0, prepare, apply_image<Portable>, match_image<Portable>, set_bytes};

}  // namespace pixtra::shapelut
