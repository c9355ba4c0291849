// The LUT evaluation of _shapelut below Python: the vector helpers, the pair
// table, and apply and the run selections that combine them, each against a
// plain per-pixel reference, on every run width from 1 to two vectors and
// one, on rows that are separate allocations of exactly their width (so that
// AddressSanitizer sees any read past a row). Built twice: as the module is,
// and with PIXTRA_PORTABLE_ONLY, as on processors without AVX2.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "lut_apply.h"
#include "lut_vector.h"
#include "neighbourhood.h"
#include "run_selection.h"

namespace pixtra::shapelut {
namespace {

using Row = std::vector<uint8_t>;

// Samples whose lowest bit and non-zeroness disagree (2, 254) among set and
// clear ones; with `clear_share` of 1 in n, n-1 of n samples are 0.
Row random_row(std::mt19937 &random, int width, int clear_share) {
    // The list itself holds a 0, so even with a `clear_share` of 1, where each sample is drawn
    // from it, about one sample in six is clear.
    static constexpr uint8_t values[] = {0, 2, 254, 1, 3, 255};
    Row row(static_cast<size_t>(width));
    for (auto &sample : row) {
        sample = random() % static_cast<unsigned>(clear_share) == 0 ? values[random() % 6] : 0;
    }
    return row;
}

// Entries 0 to 3; entry 0 as given.
std::vector<uint8_t> random_lut(std::mt19937 &random, uint8_t entry_0) {
    // Entry 2 matters most here: it is non-zero but has its lowest bit clear, so a reader that
    // tests for non-zero and one that tests bit 0 disagree about it. `make_case` takes the first
    // view, the ApplyLut test the second.
    std::vector<uint8_t> lut(lut_entries);
    for (auto &entry : lut) entry = static_cast<uint8_t>(random() % 4);
    lut[0] = entry_0;
    return lut;
}

// The reference index of the 3x3 neighbourhood around column x: the sample at row r and column c
// of it gives bit 3r + c, from its lowest bit alone. A lone set centre is r = 1, c = 1, so bit 4
// and index 16; a sample of 2 or 254 adds nothing. x must lie in 1 .. width - 2, as columns x - 1
// and x + 1 are read unchecked.
int index_at(const Row &above, const Row &at, const Row &below, int x) {
    const Row *rows[] = {&above, &at, &below};
    int index = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) index |= ((*rows[r])[static_cast<size_t>(x - 1 + c)] & 1) << (3 * r + c);
    }
    return index;
}

// Three random rows and a LUT, the verdict of each interior pixel by the
// reference, and the same verdicts as 0/1 bytes per index.
struct Case {
    int width;
    Row above, at, below;
    std::vector<uint8_t> lut;
    std::vector<uint8_t> verdict;    // lut[k] != 0
    std::vector<uint8_t> expected;   // per column; border columns 0

    // The pointers lead into this Case's own vectors, so the triple is good only while the Case
    // lives and its rows are not resized.
    RowTriple rows() const { return {above.data(), at.data(), below.data()}; }
};

// The seed alone decides the case. The braces evaluate their initialisers from left to right, so
// the generator is drawn from in a fixed order (above, at, below, LUT) and a failing width can be
// run again with the same data.
Case make_case(int width, unsigned seed, int clear_share, uint8_t entry_0) {
    std::mt19937 random(seed);
    Case c{width, random_row(random, width, clear_share), random_row(random, width, clear_share),
           random_row(random, width, clear_share), random_lut(random, entry_0), {}, {}};
    // Any non-zero entry counts as a verdict, so 2 gives 1 here although its lowest bit is clear.
    for (uint8_t entry : c.lut) c.verdict.push_back(entry != 0);
    c.expected.assign(static_cast<size_t>(width), 0);
    // Columns 0 and width - 1 lack a neighbour on one side and keep the 0 assigned above; a width
    // of 3 leaves the single column 1 to compute.
    for (int x = 1; x + 1 < width; ++x) {
        c.expected[static_cast<size_t>(x)] = c.verdict[static_cast<size_t>(index_at(c.above, c.at, c.below, x))];
    }
    return c;
}

// Asks the running processor, not the compiler's flags, for AVX2 and popcnt together. It answers
// false in the portable build and on other targets, which turns the tests that need vectors into
// skips.
bool have_avx2() {
#if defined(__GNUC__) && defined(__x86_64__) && !defined(PIXTRA_PORTABLE_ONLY)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

// Run widths 1 .. 2x32+1, and their images' widths 3 .. 67.
constexpr int widest_run = 2 * vector_pixels + 1;

// (clear share, entry 0): dense and sparse samples, index 0 listed or not.
struct Mix {
    // One sample in this many is drawn from the value list: 1 gives dense rows, 8 mostly clear
    // ones.
    int clear_share;
    uint8_t entry_0;
};
// With mostly clear rows index 0 is the commonest, so its entry decides most pixels there. The
// last mix makes that entry 2: a verdict by non-zeroness, yet clear by its lowest bit.
constexpr Mix mixes[] = {{1, 0}, {1, 1}, {8, 0}, {8, 2}};

// The image is two columns wider than the run, which starts at column 1, so both end pixels have
// their neighbours and the rows end exactly after the last one read. `result` is sized to the run
// for the same reason.
TEST(PairTable, EveryRunWidthAgreesWithTheReference) {
    for (int count = 1; count <= widest_run; ++count) {
        for (const Mix &mix : mixes) {
            const Case c = make_case(count + 2, static_cast<unsigned>(count), mix.clear_share, mix.entry_0);
            PairTable table;
            fill_pair_table(c.verdict.data(), table);
            std::vector<uint8_t> result(static_cast<size_t>(count));
            run_verdicts(c.rows(), 1, count, table, result.data());
            // Dropping the two border columns lines `expected` up with the run: its column 1 is
            // the run's pixel 0.
            EXPECT_EQ(result, std::vector<uint8_t>(c.expected.begin() + 1, c.expected.end() - 1))
                << "run of " << count;
        }
    }
}

// Each helper returns how many pixels it has done. On a processor with AVX2 that must be the full
// count, also for runs shorter than a vector or ending inside one: 1, 31, 32, 33 and 65.
TEST(VectorHelpers, DoWholeRunsWhereTheProcessorHasAvx2) {
    if (!have_avx2()) GTEST_SKIP() << "no AVX2 here: the helpers leave every run to the portable code";
    // Entry 0 is 0 here, which the `true` passed to `match_masks` below depends on.
    const Case c = make_case(widest_run + 2, 1, 1, 0);
    VerdictBits bits;
    fill_verdict_bits(c.verdict.data(), bits);
    std::vector<uint8_t> out(widest_run);
    uint32_t changed = 0;
    // The widest run has 65 pixels at 32 to a word, so it needs a third word for its last bit.
    uint32_t masks[3];
    for (int count : {1, vector_pixels - 1, vector_pixels, vector_pixels + 1, widest_run}) {
        EXPECT_EQ(apply_verdicts(c.rows(), 1, count, bits, out.data(), changed), count) << count;
        EXPECT_EQ(match_masks(c.rows(), 1, count, bits, true, masks), count) << count;
        EXPECT_EQ(non_zero_masks(c.at.data(), count, masks), count) << count;
    }
}

// Pixel i is bit i % 32 of word i / 32, lowest bit first: pixel 33 is bit 1 of word 1.
bool mask_bit(const uint32_t *masks, int i) { return masks[i / vector_pixels] >> (i % vector_pixels) & 1; }

// Makes no assumption about how many pixels a helper does: the returned count bounds the
// comparison, and a helper that returns 0 has only to leave the output and the change count alone.
TEST(VectorHelpers, PixelsDoneAgreeWithTheReference) {
    for (int count = 1; count <= widest_run; ++count) {
        for (const Mix &mix : mixes) {
            const Case c = make_case(count + 2, static_cast<unsigned>(1000 + count), mix.clear_share, mix.entry_0);
            const std::vector<uint8_t> expected(c.expected.begin() + 1, c.expected.end() - 1);
            VerdictBits bits;
            fill_verdict_bits(c.verdict.data(), bits);

            // 7 is neither 0 nor 255, so a byte written beyond the pixels reported as done shows
            // up.
            std::vector<uint8_t> out(static_cast<size_t>(count), 7);
            // Starting from 5 shows that the helper adds to the count and does not set it.
            uint32_t changed = 5;
            const int applied = apply_verdicts(c.rows(), 1, count, bits, out.data(), changed);
            uint32_t expected_changed = 5;
            for (int i = 0; i < applied; ++i) {
                EXPECT_EQ(out[static_cast<size_t>(i)], expected[static_cast<size_t>(i)] ? 255 : 0) << count << " " << i;
                // A change is a verdict that differs from the input's lowest bit. An input of 2
                // with a verdict of 1 gives (1 ^ 2) & 1 = 1, a change; with a verdict of 0 it
                // gives none. The input index is i + 1 because the run starts at column 1.
                expected_changed += (expected[static_cast<size_t>(i)] ^ c.at[static_cast<size_t>(i + 1)]) & 1u;
            }
            for (int i = applied; i < count; ++i) EXPECT_EQ(out[static_cast<size_t>(i)], 7) << count << " " << i;
            EXPECT_EQ(changed, expected_changed) << count;

            for (bool empty_is_0 : {false, true}) {
                // `empty_is_0` is the caller's word that index 0 has no verdict, which lets clear
                // stretches be skipped. The mixes whose entry 0 is 1 or 2 would break that word,
                // so they run with false only.
                if (empty_is_0 && c.verdict[0] != 0) continue;
                // All ones to begin with, so that a bit the helper should have cleared but never
                // wrote is noticed.
                uint32_t masks[3] = {~0u, ~0u, ~0u};
                const int matched = match_masks(c.rows(), 1, count, bits, empty_is_0, masks);
                for (int i = 0; i < matched; ++i) {
                    EXPECT_EQ(mask_bit(masks, i), expected[static_cast<size_t>(i)] != 0) << count << " " << i;
                }
                // The bits above the last pixel of a part-filled word must be 0. After 33 pixels,
                // word 1 shifted right by 1 must be empty. A multiple of 32 leaves no such word,
                // and the next one is not the helper's to write.
                if (matched % vector_pixels != 0) {
                    EXPECT_EQ(masks[matched / vector_pixels] >> (matched % vector_pixels), 0u);
                }
            }

            uint32_t masks[3] = {~0u, ~0u, ~0u};
            // This scan starts at column 0 of the row, so pixel i is sample i here and not i + 1.
            // It tests the whole byte: 2 and 254 count as set.
            const int scanned = non_zero_masks(c.at.data(), count, masks);
            for (int i = 0; i < scanned; ++i) {
                EXPECT_EQ(mask_bit(masks, i), c.at[static_cast<size_t>(i)] != 0) << count << " " << i;
            }
            if (scanned % vector_pixels != 0) {
                EXPECT_EQ(masks[scanned / vector_pixels] >> (scanned % vector_pixels), 0u);
            }
        }
    }
}

// Skipping clear stretches must still see a single set sample at any place
// of any of the three rows, a vector's edge columns included.
TEST(VectorHelpers, MatchSeesALoneSetSampleWhereverItLies) {
    if (!have_avx2()) GTEST_SKIP() << "no AVX2 here: nothing is skipped";
    std::mt19937 random(7);
    std::vector<uint8_t> verdict(lut_entries);
    for (auto &v : verdict) v = static_cast<uint8_t>(random() % 2);
    // Required by the `true` passed to `match_masks` below.
    verdict[0] = 0;
    VerdictBits bits;
    fill_verdict_bits(verdict.data(), bits);
    // Starts at one full vector, so each run here has at least 32 pixels.
    for (int count = vector_pixels; count <= widest_run; ++count) {
        for (int row = 0; row < 3; ++row) {
            // Runs over count + 2 columns, as the two border samples also belong to the
            // neighbourhoods of the first and last pixel.
            for (int column = 0; column < count + 2; ++column) {
                Row rows[3] = {Row(static_cast<size_t>(count + 2)), Row(static_cast<size_t>(count + 2)),
                               Row(static_cast<size_t>(count + 2))};
                rows[row][static_cast<size_t>(column)] = 1;
                uint32_t masks[3] = {};
                const RowTriple triple{rows[0].data(), rows[1].data(), rows[2].data()};
                const int matched = match_masks(triple, 1, count, bits, true, masks);
                for (int i = 0; i < matched; ++i) {
                    // One set sample is seen by up to three pixels of the run, each under another
                    // index. Set in the middle row at column 5, it gives index 32 to column 4, 16
                    // to column 5 and 8 to column 6; the other pixels have index 0 and no verdict.
                    const int index = index_at(rows[0], rows[1], rows[2], i + 1);
                    EXPECT_EQ(mask_bit(masks, i), verdict[static_cast<size_t>(index)] != 0)
                        << count << " " << row << " " << column << " " << i;
                }
            }
        }
    }
}

// The selections that the list methods use, vector and portable parts
// together, against the reference, on runs up to the full run length.
TEST(RunSelection, MatchesAndNonZeroSamplesAgreeWithTheReference) {
    std::vector<int> counts;
    for (int count = 1; count <= widest_run; ++count) counts.push_back(count);
    // The full length fills the mask array to its last bit, and one less leaves a single bit over.
    counts.push_back(run_length - 1);
    counts.push_back(run_length);
    for (int count : counts) {
        for (const Mix &mix : mixes) {
            const Case c = make_case(count + 2, static_cast<unsigned>(2000 + count), mix.clear_share, mix.entry_0);
            LutSelection selection;
            // Built from the raw entries 0 to 3, not from the 0/1 verdicts the helpers above take;
            // an entry of 2 or 3 must select its pixel just as 1 does.
            start_lut_selection(c.lut.data(), selection);
            // The division does not round up, so `run_length` has to be a multiple of
            // `vector_pixels` for the last bits to have a word.
            uint32_t masks[run_length / vector_pixels];
            select_matches(c.rows(), 1, count, selection, masks);
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(mask_bit(masks, i), c.expected[static_cast<size_t>(i + 1)] != 0) << count << " " << i;
            }
            // The guard also keeps a full-length run from reading the word after the array.
            if (count % vector_pixels != 0) {
                EXPECT_EQ(masks[count / vector_pixels] >> (count % vector_pixels), 0u);
            }
            // The masks still hold the matches from above, so a word that this call failed to
            // write would show as wrong bits.
            select_non_zero(c.at.data(), count, masks);
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(mask_bit(masks, i), c.at[static_cast<size_t>(i)] != 0) << count << " " << i;
            }
            if (count % vector_pixels != 0) {
                EXPECT_EQ(masks[count / vector_pixels] >> (count % vector_pixels), 0u);
            }
        }
    }
}

// A record over rows that are separate allocations.
struct Image {
    // `table` points into these rows and `record.row8` into `table`, so a copied Image would still
    // lead to the first one's memory.
    std::vector<Row> rows;
    std::vector<uint8_t *> table;
    ImageRecord record{};

    Image(std::vector<Row> rows_, int width) : rows(std::move(rows_)) {
        for (auto &row : rows) table.push_back(row.data());
        // The record starts zeroed, so the byte after 'L' already ends the mode's text.
        record.mode[0] = 'L';
        record.band_count = 1;
        record.width = width;
        record.height = static_cast<int32_t>(rows.size());
        record.row8 = table.data();
    }
};

TEST(ApplyLut, EveryWidthAgreesWithTheReference) {
    for (int width = 3; width <= widest_run + 2; ++width) {
        for (const Mix &mix : mixes) {
            std::mt19937 random(static_cast<unsigned>(width));
            // Heights go 3, 4, 5 in turn with the width, giving one to three interior rows.
            const int height = 3 + width % 3;
            std::vector<Row> in_rows, out_rows;
            for (int y = 0; y < height; ++y) {
                in_rows.push_back(random_row(random, width, mix.clear_share));
                // The output starts as 7, so border pixels must really be written as 0 to match
                // `expected`, not merely skipped.
                out_rows.emplace_back(static_cast<size_t>(width), 7);
            }
            const std::vector<uint8_t> lut = random_lut(random, mix.entry_0);
            std::vector<Row> expected(static_cast<size_t>(height), Row(static_cast<size_t>(width), 0));
            uint32_t expected_changed = 0;
            for (int y = 1; y + 1 < height; ++y) {
                const auto at = static_cast<size_t>(y);
                for (int x = 1; x + 1 < width; ++x) {
                    const int index = index_at(in_rows[at - 1], in_rows[at], in_rows[at + 1], x);
                    // Here the lowest bit of the entry decides, unlike in the selections: 2 gives
                    // 0, and 3 gives 255.
                    const int verdict = lut[static_cast<size_t>(index)] & 1;
                    expected[at][static_cast<size_t>(x)] = static_cast<uint8_t>(verdict ? 255 : 0);
                    // Counts interior pixels only, by the input's lowest bit: 254 turned into 0 is
                    // no change, while 254 turned into 255 is one.
                    expected_changed += static_cast<uint32_t>(verdict != (in_rows[at][static_cast<size_t>(x)] & 1));
                }
            }
            Image in(in_rows, width), out(out_rows, width);
            EXPECT_EQ(apply_lut(lut.data(), in.record, out.record), static_cast<int>(expected_changed)) << width;
            EXPECT_EQ(out.rows, expected) << width;
        }
    }
}

}  // namespace
}  // namespace pixtra::shapelut
