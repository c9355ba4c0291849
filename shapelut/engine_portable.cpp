// The portable engine: two neighbouring pixels depend on four columns,
// twelve bits, so one read of the 4096-entry two-pixel table gives the verdicts of
// both; each column's bits are gathered once per run, in loops that
// vectorise.
#include <bit>
#include <cstring>

#include "engines.h"

namespace pixtra::shapelut {
namespace {

constexpr int left_shift = std::endian::native == std::endian::little ? 0 : 8;
constexpr int right_shift = 8 - left_shift;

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

uint32_t verdict_row(const RowTriple &rows, int count, const LutTables &tables, uint8_t *out) {
    uint32_t differ = 0;
    for_each_run(0, count, [&](int first, int run) {
        const RowTriple at{rows.above + first, rows.at + first, rows.below + first};
        uint8_t *result = out + first;
        run_verdicts(at, run, tables.two_pixels, result);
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

const Engine portable_engine = {"portable", fill_two_pixel_table, verdict_row, set_bytes};

}  // namespace pixtra::shapelut
