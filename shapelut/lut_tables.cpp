#include "lut_tables.h"

#include <array>
#include <bit>
#include <cstring>

#include "engines.h"

namespace pixtra::shapelut {
namespace {

// Two neighbouring samples are read as one 16-bit load (engine_portable.cpp);
// these say where the left and the right one land, whatever the byte order.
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
                if (code >> (3 * column + row) & 1) index[static_cast<size_t>(code)] |= static_cast<uint16_t>(1 << (3 * row + column));
            }
        }
    }
    return index;
}();

}  // namespace

void prepare_lut(const uint8_t *lut, VerdictRule rule, const Engine &engine, LutTables &tables) {
    for (int k = 0; k < lut_entries; ++k) {
        const bool set = rule == VerdictRule::lowest_bit ? (lut[k] & 1) != 0 : lut[k] != 0;
        tables.verdict[k] = set ? 255 : 0;
    }
    tables.skip_clear = rule == VerdictRule::non_zero && tables.verdict[0] == 0;
    engine.prepare(tables);
}

void fill_verdict_bits(LutTables &tables) {
    // Index k = s + 16b + 128t. Eight entries at a time in a 64-bit word:
    // each byte's lowest bit, moved up by b < 8, stays in its byte.
    constexpr uint64_t low_bits = 0x0101010101010101;
    for (int t = 0; t < 4; ++t) {
        for (int half = 0; half < 16; half += 8) {
            uint64_t bytes = 0;
            for (int b = 0; b < 8; ++b) {
                uint64_t entries;
                std::memcpy(&entries, tables.verdict + 128 * t + 16 * b + half, sizeof entries);
                bytes |= (entries & low_bits) << b;
            }
            std::memcpy(tables.bits.bytes[t] + half, &bytes, sizeof bytes);
        }
    }
}

void fill_two_pixel_table(LutTables &tables) {
    uint8_t by_columns[lut_entries];  // the verdicts re-indexed column by column
    for (int code = 0; code < lut_entries; ++code) by_columns[code] = tables.verdict[index_by_columns[static_cast<size_t>(code)]];
    // The right pixel's columns are the top nine bits of the four-column
    // code; the eight codes that share them are one vector of entries.
    for (int right_code = 0; right_code < lut_entries; ++right_code) {
        const uint8_t *left = by_columns + ((right_code & 63) << 3);
        const int right = by_columns[right_code];
        uint16_t *entries = tables.two_pixels.verdicts + (right_code << 3);
        for (int i = 0; i < 8; ++i) entries[i] = static_cast<uint16_t>(left[i] << left_shift | right << right_shift);
    }
}

}  // namespace pixtra::shapelut
