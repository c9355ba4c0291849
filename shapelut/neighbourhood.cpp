#include "neighbourhood.h"

#include <array>
#include <bit>
#include <cstring>

namespace pixtra::shapelut {
namespace {

// Two neighbouring samples are read as one 16-bit load; these say where the
// left and the right one land, whatever the byte order.
constexpr int left_shift = std::endian::native == std::endian::little ? 0 : 8;
constexpr int right_shift = 8 - left_shift;

// index_by_columns[code] is the neighbourhood index of the 3x3 block whose
// column c has its sample of row r at bit 3c + r of code; in the index it
// is at bit 3r + c. Made at compile time.
constexpr auto index_by_columns = [] {
    std::array<uint16_t, lut_entries> index{};
    for (int code = 0; code < lut_entries; ++code) {
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 3; ++row) {
                if (code >> (3 * column + row) & 1) index[code] |= static_cast<uint16_t>(1 << (3 * row + column));
            }
        }
    }
    return index;
}();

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

}  // namespace

void fill_pair_table(const uint8_t *verdict, PairTable &table) {
    uint8_t by_columns[lut_entries];  // the verdicts re-indexed column by column
    for (int code = 0; code < lut_entries; ++code) by_columns[code] = verdict[index_by_columns[code]];
    // The right pixel's columns are the top nine bits of the four-column
    // code; the eight codes that share them are one vector of entries.
    for (int right_code = 0; right_code < lut_entries; ++right_code) {
        const uint8_t *left = by_columns + ((right_code & 63) << 3);
        const unsigned right = by_columns[right_code];
        uint16_t *entries = table.verdicts + (right_code << 3);
        for (int i = 0; i < 8; ++i) entries[i] = static_cast<uint16_t>(left[i] << left_shift | right << right_shift);
    }
}

void run_verdicts(const RowTriple &rows, int first, int count, const PairTable &table, uint8_t *result) {
    // Columns first-1 .. first+count, in pairs; code of the pair starting at
    // column first-1+2j in pair_codes[j], of four columns in quads[j].
    uint16_t pair_codes[run_length / 2 + 1];
    uint16_t quads[run_length / 2];
    const uint8_t *above = rows.above + (first - 1);
    const uint8_t *at = rows.at + (first - 1);
    const uint8_t *below = rows.below + (first - 1);
    const int columns = count + 2;
    const int pixel_pairs = (count + 1) / 2;  // the last one is half a pair when count is odd
    for (int j = 0; j < columns / 2; ++j) {
        pair_codes[j] = two_column_code(load_two(above + 2 * j), load_two(at + 2 * j), load_two(below + 2 * j));
    }
    if (columns % 2 == 1) {  // the last column alone
        const int i = columns - 1;
        pair_codes[columns / 2] = static_cast<uint16_t>((above[i] & 1) | (at[i] & 1) << 1 | (below[i] & 1) << 2);
    }
    for (int j = 0; j < pixel_pairs; ++j) quads[j] = static_cast<uint16_t>(pair_codes[j] | pair_codes[j + 1] << 6);

    // Table reads are the cost here; four pairs are stored at once.
    int j = 0;
    for (; j + 4 <= count / 2; j += 4) {
        const uint16_t four[4] = {table.verdicts[quads[j]], table.verdicts[quads[j + 1]],
                                  table.verdicts[quads[j + 2]], table.verdicts[quads[j + 3]]};
        std::memcpy(result + 2 * j, four, sizeof four);
    }
    for (; j < count / 2; ++j) std::memcpy(result + 2 * j, &table.verdicts[quads[j]], 2);
    if (count % 2 == 1) std::memcpy(result + 2 * j, &table.verdicts[quads[j]], 1);
}

}  // namespace pixtra::shapelut
