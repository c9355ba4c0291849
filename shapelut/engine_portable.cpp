// The portable engine: two neighbouring pixels depend on four columns,
// twelve bits, so one read of the 4096-entry two-pixel table gives the verdicts of
// both; each column's bits are gathered once per run, in loops that
// vectorise.
#include <array>
#include <bit>
#include <cstring>

#include "engine.h"

namespace pixtra::shapelut {
namespace {

// Two neighbouring samples are read as one 16-bit load, and two verdicts
// stored as one: where the left and the right one are, whatever the byte
// order.
constexpr int left_shift = std::endian::native == std::endian::little ? 0 : 8;
constexpr int right_shift = 8 - left_shift;

// The verdict bytes of two neighbouring pixels, the left one first in
// memory, by the code of their four columns: column c (0 = leftmost) at bits
// 3c to 3c+2, its samples above, at and below in that order.
struct TwoPixelTable {
    uint16_t verdicts[8 * lut_entries];
};

// index_by_columns[code] is the neighbourhood index of the 3x3 block whose
// column c has its sample of row r at bit 3c + r of code; in the index it
// is at bit 3r + c. Made at compile time.
constexpr auto index_by_columns = [] {
    std::array<uint16_t, lut_entries> index{};
    for (int code = 0; code < lut_entries; ++code) {
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 3; ++row) {
                if (code >> (3 * column + row) & 1) index[static_cast<size_t>(code)] |= static_cast<uint16_t>(1 << (3 * row + column));
            }
        }
    }
    return index;
}();

void prepare(PreparedLut &lut) {
    TwoPixelTable &table = new_table<TwoPixelTable>(lut);
    uint8_t by_columns[lut_entries];  // the verdicts re-indexed column by column
    for (int code = 0; code < lut_entries; ++code) by_columns[code] = lut.verdict[index_by_columns[static_cast<size_t>(code)]];
    // The right pixel's columns are the top nine bits of the four-column
    // code; the eight codes that share them are one vector of entries.
    for (int right_code = 0; right_code < lut_entries; ++right_code) {
        const uint8_t *left = by_columns + ((right_code & 63) << 3);
        const int right = by_columns[right_code];
        uint16_t *entries = table.verdicts + (right_code << 3);
        for (int i = 0; i < 8; ++i) entries[i] = static_cast<uint16_t>(left[i] << left_shift | right << right_shift);
    }
}

uint16_t load_two(const uint8_t *samples) {
    uint16_t both;
    std::memcpy(&both, samples, sizeof both);
    return both;
}

// The code of columns i and i+1, from 16-bit loads of rows above, at, below.
uint16_t two_column_code(uint16_t above, uint16_t at, uint16_t below) {
    return static_cast<uint16_t>((above >> left_shift & 1) | (at >> left_shift & 1) << 1 |
                                 (below >> left_shift & 1) << 2 | (above >> right_shift & 1) << 3 |
                                 (at >> right_shift & 1) << 4 | (below >> right_shift & 1) << 5);
}

// The verdicts of pixels 0 .. count-1 (1 <= count <= run_length).
void run_verdicts(const RowTriple &rows, int count, const TwoPixelTable &table, uint8_t *result) {
    // Columns -1 .. count, two at a time: the code of columns 2j-1 and 2j
    // in two_columns[j], of the four from column 2j-1 on in four_columns[j].
    uint16_t two_columns[run_length / 2 + 1];
    uint16_t four_columns[run_length / 2];
    const uint8_t *above = rows.above - 1;
    const uint8_t *at = rows.at - 1;
    const uint8_t *below = rows.below - 1;
    const int columns = count + 2;
    const int steps = (count + 1) / 2;  // two pixels a step; the last one only one when count is odd
    for (int j = 0; j < columns / 2; ++j) {
        two_columns[j] = two_column_code(load_two(above + 2 * j), load_two(at + 2 * j), load_two(below + 2 * j));
    }
    if (columns % 2 == 1) {  // the last column alone
        const int i = columns - 1;
        two_columns[columns / 2] = static_cast<uint16_t>((above[i] & 1) | (at[i] & 1) << 1 | (below[i] & 1) << 2);
    }
    for (int j = 0; j < steps; ++j) four_columns[j] = static_cast<uint16_t>(two_columns[j] | two_columns[j + 1] << 6);

    // Table reads are the cost here; four reads are stored at once.
    int j = 0;
    for (; j + 4 <= count / 2; j += 4) {
        const uint16_t four[4] = {table.verdicts[four_columns[j]], table.verdicts[four_columns[j + 1]],
                                  table.verdicts[four_columns[j + 2]], table.verdicts[four_columns[j + 3]]};
        std::memcpy(result + 2 * j, four, sizeof four);
    }
    for (; j < count / 2; ++j) std::memcpy(result + 2 * j, &table.verdicts[four_columns[j]], 2);
    if (count % 2 == 1) std::memcpy(result + 2 * j, &table.verdicts[four_columns[j]], 1);
}

uint32_t verdict_row(const RowTriple &rows, int count, const PreparedLut &lut, uint8_t *out) {
    const TwoPixelTable &table = table_of<TwoPixelTable>(lut);
    uint32_t differ = 0;
    for_each_run(0, count, [&](int first, int run) {
        const RowTriple at{rows.above + first, rows.at + first, rows.below + first};
        uint8_t *result = out + first;
        run_verdicts(at, run, table, result);
        uint32_t run_differ = 0;
        for (int i = 0; i < run; ++i) run_differ += (result[i] ^ at.at[i]) & 1u;
        differ += run_differ;
    });
    return differ;
}

int set_bytes(const uint8_t *bytes, int count, int32_t *positions) {
    // Every position is written, and kept when its byte is set: no branch.
    int found = 0;
    for (int i = 0; i < count; ++i) {
        positions[found] = i;
        found += bytes[i] != 0;
    }
    return found;
}

}  // namespace

extern const Engine portable_engine;
const Engine portable_engine = {"portable", 0, prepare, verdict_row, set_bytes};

}  // namespace pixtra::shapelut
