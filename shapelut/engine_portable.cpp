// The portable engine: two neighbouring pixels depend on four columns, so
// a row's code for a pair of pixels has four bits, and one read of the
// 4096-entry two-pixel table by the pair's codes in the rows above, at and
// below gives the verdicts of both, and how many of them differ from the
// pixels' samples. The codes and indices are made in loops that vectorise.
#include <bit>
#include <cstring>

#include "code_rows.h"
#include "engine.h"
#include "force_inline.h"

namespace pixtra::shapelut {
namespace {

// Two neighbouring samples are read as one 16-bit load, and two verdicts
// stored as one: where the left and the right one are, whatever the byte
// order.
constexpr int left_shift = std::endian::native == std::endian::little ? 0 : 8;
constexpr int right_shift = 8 - left_shift;
constexpr int low_byte = std::endian::native == std::endian::little ? 0 : 1;

// The entries of two neighbouring pixels, the left one first in memory, by
// above + 16 * at + 256 * below, each the pair's code in its row: the lowest
// bits of columns 2j-1 .. 2j+2 at bits 0 to 3 for pixels 2j and 2j+1 (the
// left pixel's code is the low three bits, the right one's the high three).
// An entry's low 16 bits are the two verdict bytes (255 or 0) as they are
// stored; bits 24 and up say how many of the two differ in their lowest bit
// from the pixels' samples (bits 1 and 2 of the at code), so that a sum of
// up to 256 entries holds the count of a row's changes above bit 24.
struct TwoPixelTable {
    uint32_t entries[16 * 16 * 16];
};

constexpr int changes_shift = 24;

static_assert(sizeof(TwoPixelTable) <= engine_table_bytes);

// Byte i of the low four bytes of x moved to byte 2i.
constexpr uint64_t spread_bytes(uint64_t x) {
    x &= 0xffffffff;
    x = (x | x << 16) & 0x0000ffff0000ffff;
    return (x | x << 8) & 0x00ff00ff00ff00ff;
}

// Between a word's value and its bytes in memory: byte i from the lowest of
// the one is byte i in memory of the other (both ways the same swap).
uint64_t memory_order(uint64_t value) {
    if constexpr (std::endian::native == std::endian::big) {
        uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i) swapped |= (value >> 8 * i & 255) << 8 * (7 - i);
        return swapped;
    }
    return value;
}

// The verdicts sixteen at a time, those of one at and below code: the
// left pixels' are one word of low_bits (above & 7 picks the byte), the
// right ones' another (above >> 1), so the verdicts are those words' bytes
// interleaved, made word-wise. Then the entries, verdicts and changes,
// sixteen at a time (one at code: the same samples), in a loop that
// vectorises.
void prepare(PreparedLut &lut) {
    uint16_t verdicts[16 * 16 * 16];
    for (int at_below = 0; at_below < 256; ++at_below) {
        const int at = at_below & 15, below = at_below >> 4;
        const uint64_t left = memory_order(lut.low_bits[(at & 7) + 8 * (below & 7)]);
        const uint64_t right = memory_order(lut.low_bits[(at >> 1) + 8 * (below >> 1)]);
        for (int w = 0; w < 4; ++w) {
            // Verdicts 4w .. 4w+3: left bytes 4(w % 2) .. +3, right bytes 2w and 2w+1, each twice.
            const uint64_t lefts = spread_bytes(left >> 32 * (w % 2));
            const uint64_t r = right >> 16 * w;
            const uint64_t rights = spread_bytes((r & 255) * 0x0101 | (r >> 8 & 255) * 0x01010000) << 8;
            const uint64_t word = memory_order(255 * (lefts | rights));
            std::memcpy(verdicts + 16 * at_below + 4 * w, &word, sizeof word);
        }
    }
    TwoPixelTable &table = new_table<TwoPixelTable>(lut);
    for (int at_below = 0; at_below < 256; ++at_below) {
        const int at = at_below & 15;
        const uint32_t samples = static_cast<uint32_t>((at >> 1 & 1) << left_shift | (at >> 2 & 1) << right_shift);
        for (int i = 16 * at_below; i < 16 * at_below + 16; ++i) {
            const uint32_t differ = verdicts[i] ^ samples;
            table.entries[i] = verdicts[i] | ((differ & 1) + (differ >> 8 & 1)) << changes_shift;
        }
    }
}

uint16_t load_two(const uint8_t *samples) {
    uint16_t both;
    std::memcpy(&both, samples, sizeof both);
    return both;
}

uint64_t load_word(const uint8_t *bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The lowest bits of samples[0] and samples[1] at bits 0 and 1.
int two_low_bits(const uint8_t *samples) {
    const uint16_t both = load_two(samples);
    return (both >> left_shift & 1) | (both >> right_shift & 1) << 1;
}

// The code of the pair of pixels at pixel[0] and pixel[1]: the lowest bits
// of pixel[-1] .. pixel[2] at bits 0 to 3, from two 16-bit loads whose low
// bits are moved in place together.
PIXTRA_ALWAYS_INLINE uint8_t pair_code(const uint8_t *pixel) {
    const uint32_t bits = (load_two(pixel - 1) & 0x0101u) | (load_two(pixel + 1) & 0x0101u) << 2;
    if constexpr (left_shift == 0) return static_cast<uint8_t>((bits | bits >> 7) & 15);
    return static_cast<uint8_t>((bits >> 8 | bits << 1) & 15);
}

// Items done at a time by the loops below, a size they vectorise well at.
constexpr int group = 16;

// Calls step(j) for j = 0 .. n-1 in a loop that vectorises: over whole
// groups, and then over the last group of items, overlapping the ones
// before, instead of a scalar tail; fewer than a group in one plain loop.
// So a step must give the same for j when repeated. A load soon after that
// spans bytes of both groups' stores waits until they are done, which is
// why apply takes its codes from the pass that makes the indices.
template <class Step>
PIXTRA_ALWAYS_INLINE void in_groups(int n, Step step) {
    const auto steps = [&step](int from, int to) PIXTRA_INLINE_LAMBDA {
        for (int j = from; j < to; ++j) step(j);
    };
    if (n < group) {
        steps(0, n);
        return;
    }
    const int whole = n / group * group;
    steps(0, whole);
    if (whole < n) steps(n - group, n);
}

// Pairs whose indices are made in one pass before the table is read.
constexpr int block = 256;

struct Portable {
    using Lookup = const uint32_t *;

    static Lookup lookup_of(const PreparedLut &lut) { return table_of<TwoPixelTable>(lut).entries; }

    // The pixels the walk gives apply_row_making at least, and the stretch
    // its test for 4K aliasing between that pass's loads and stores takes
    // as one step.
    static constexpr int lanes = group;

    // A code a pair, the last one's right pixel perhaps not the row's.
    static int code_bytes(int count) { return count / 2 + count % 2; }

    // Whether the lowest bits of samples[0 .. n-1] are all 0: eight a word,
    // stopping at the first word with one set.
    static bool low_bits_clear(const uint8_t *samples, int n) {
        constexpr uint64_t low = 0x0101010101010101;
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            if ((load_word(samples + i) & low) != 0) return false;
        }
        for (; i < n; ++i) {
            if ((samples[i] & 1) != 0) return false;
        }
        return true;
    }

    // Codes of the pairs from pixel 0; when count is odd, the last pair's
    // right pixel is not the row's, nor read past it. A clear row's codes
    // are stored as zeros without being made.
    static bool codes(const uint8_t *row, int count, uint8_t *codes) {
        if (low_bits_clear(row - 1, count + 2)) {
            std::memset(codes, 0, static_cast<size_t>(code_bytes(count)));
            return false;
        }
        in_groups(count / 2, [row, codes](int j) PIXTRA_INLINE_LAMBDA { codes[j] = pair_code(row + 2 * j); });
        odd_code(row, count, codes);
        return true;
    }

    static void odd_code(const uint8_t *row, int count, uint8_t *codes) {
        if (count % 2 == 1) codes[count / 2] = static_cast<uint8_t>(two_low_bits(row + count - 2) | (row[count] & 1) << 2);
    }

    // A pair's index as its two bytes, as the table reads load them: the low
    // one above + 16 * at (the codes have four bits), the high one below.
    PIXTRA_ALWAYS_INLINE static void store_index(uint8_t *index, uint8_t above, uint8_t at, uint8_t below) {
        index[low_byte] = static_cast<uint8_t>(above | at << 4);
        index[1 - low_byte] = below;
    }

    static int pair_index(const uint8_t *above, const uint8_t *at, const uint8_t *below, int j) {
        return above[j] | at[j] << 4 | below[j] << 8;
    }

    // The centre samples are read from the at codes, not the input row.
    static uint32_t apply_row(const uint8_t *above, const uint8_t *at, const uint8_t *below, int count,
                              Lookup table, uint8_t *out) {
        return verdicts(above, at, below, count, table, out, [=](uint8_t *index, int first, int n) PIXTRA_INLINE_LAMBDA {
            in_groups(n, [=](int j) PIXTRA_INLINE_LAMBDA {
                store_index(index + 2 * j, above[first + j], at[first + j], below[first + j]);
            });
        });
    }

    // The below codes made from the row in the loop that makes the
    // indices, stored for the rows after and used at once.
    static uint32_t apply_row_making(const uint8_t *above, const uint8_t *at, uint8_t *below, const uint8_t *row,
                                     int count, Lookup table, uint8_t *out) {
        odd_code(row, count, below);
        return verdicts(above, at, below, count, table, out, [=](uint8_t *index, int first, int n) PIXTRA_INLINE_LAMBDA {
            in_groups(n, [=](int j) PIXTRA_INLINE_LAMBDA {
                const uint8_t made = pair_code(row + 2 * (first + j));
                below[first + j] = made;
                store_index(index + 2 * j, above[first + j], at[first + j], made);
            });
        });
    }

    // The verdicts of count pixels, block by block: make_indices(index,
    // first, n) gives the indices of pairs first .. first+n-1, each as its
    // two bytes (the low one above + 16 * at, the high one below: byte
    // operations and an interleave in a loop that vectorises); then the
    // table reads, which are the cost here, each entry's verdicts stored
    // and the entries summed for the changes.
    template <class MakeIndices>
    PIXTRA_ALWAYS_INLINE static uint32_t verdicts(const uint8_t *above, const uint8_t *at, const uint8_t *below,
                                                  int count, Lookup table, uint8_t *out, MakeIndices make_indices) {
        const int pairs = count / 2;
        uint8_t index[2 * block];
        uint32_t changes = 0;
        for (int first = 0; first < pairs; first += block) {
            const int n = pairs - first < block ? pairs - first : block;
            make_indices(index, first, n);
            uint8_t *to = out + 2 * first;
            uint64_t sum = 0;
            const auto read = [&](int j) PIXTRA_INLINE_LAMBDA {
                const uint32_t entry = table[load_two(index + 2 * j)];
                const auto verdicts = static_cast<uint16_t>(entry);
                std::memcpy(to + 2 * j, &verdicts, sizeof verdicts);
                sum += entry;
            };
            int j = 0;
            for (; j + 8 <= n; j += 8) {
                for (int k = j; k < j + 8; ++k) read(k);
            }
            for (; j < n; ++j) read(j);
            changes += static_cast<uint32_t>(sum >> changes_shift);
        }
        if (count % 2 == 1) {
            out[count - 1] = static_cast<uint8_t>(table[pair_index(above, at, below, pairs)] >> left_shift);
            changes += (out[count - 1] ^ at[pairs] >> 1) & 1u;
        }
        return changes;
    }

    static int match_row(const uint8_t *above, const uint8_t *at, const uint8_t *below, int count, Lookup table,
                         bool skip_clear, int32_t *positions) {
        int found = 0;
        const int pairs = (count + 1) / 2;
        const auto pair = [&](int j) {
            const uint32_t both = table[pair_index(above, at, below, j)];
            positions[found] = 2 * j;  // written always, kept when set: no branch
            found += (both >> left_shift & 255) != 0;
            if (2 * j + 1 < count) {
                positions[found] = 2 * j + 1;
                found += (both >> right_shift & 255) != 0;
            }
        };
        int j = 0;
        // Eight pairs at a time where all three rows' codes are 0.
        for (; j + 8 <= pairs; j += 8) {
            if (skip_clear && (load_word(above + j) | load_word(at + j) | load_word(below + j)) == 0) continue;
            for (int k = j; k < j + 8; ++k) pair(k);
        }
        for (; j < pairs; ++j) pair(j);
        return found;
    }
};

int set_bytes(const uint8_t *bytes, int count, int32_t *positions) {
    int found = 0;
    int i = 0;
    const auto one = [&](int at) {
        positions[found] = at;  // written always, kept when set: no branch
        found += bytes[at] != 0;
    };
    for (; i + 8 <= count; i += 8) {
        if (load_word(bytes + i) == 0) continue;
        for (int j = i; j < i + 8; ++j) one(j);
    }
    for (; i < count; ++i) one(i);
    return found;
}

}  // namespace

extern const Engine portable_engine;
const Engine portable_engine = {"portable", 0, prepare, apply_image<Portable>, match_image<Portable>, set_bytes};

}  // namespace pixtra::shapelut
