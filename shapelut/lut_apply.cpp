#include "lut_apply.h"

#include <cstring>

#include "lut_vector.h"
#include "neighbourhood.h"

namespace pixtra::shapelut {

int apply_lut(const uint8_t *lut, const ImageRecord &in, const ImageRecord &out) {
    uint8_t sample_for[lut_entries];  // 255 where the entry's lowest bit is 1
    for (int k = 0; k < lut_entries; ++k) sample_for[k] = (lut[k] & 1) ? 255 : 0;
    VerdictBits bits;
    fill_verdict_bits(sample_for, bits);
    LazyPairTable table;
    start_lazy_pair_table(sample_for, table);

    const int width = in.width;
    const int height = in.height;
    const int end = interior_end(width);
    uint32_t changed = 0;  // wraps like the 32-bit count it is returned as
    for (int y = 0; y < height; ++y) {
        uint8_t *out_row = out.row8[y];
        if (width >= 1) {
            out_row[width - 1] = 0;
            out_row[0] = 0;
        }
        if (y == 0 || y == height - 1) {
            if (width > 0) std::memset(out_row, 0, static_cast<size_t>(width));
            continue;
        }
        const RowTriple rows = rows_around(in, y);
        const int done = apply_verdicts(rows, 1, end - 1, bits, out_row + 1, changed);
        for_each_run(1 + done, end, [&](int first, int count) {
            uint8_t *result = out_row + first;
            run_verdicts(rows, first, count, pair_table(table), result);
            // Output samples are 0 or 255, so their lowest bit is the verdict.
            const uint8_t *centre = rows.at + first;
            uint32_t run_changed = 0;
            for (int i = 0; i < count; ++i) run_changed += (result[i] ^ centre[i]) & 1u;
            changed += run_changed;
        });
    }
    return static_cast<int>(changed);
}

}  // namespace pixtra::shapelut
