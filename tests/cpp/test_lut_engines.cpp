// The LUT engines of _shapelut below Python, each one this processor runs,
// against a per-pixel reference that forms every pixel's neighbourhood index
// as the definition does: every row width from 1 to two 64-pixel vectors and
// one, and the widths around a run, on rows that are separate allocations of
// exactly their width (so that AddressSanitizer sees any read past a row).
// Built twice: as the module is, and without the vector units, as for other
// processors.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cpu_features.h"
#include "engines.h"
#include "lut_apply.h"
#include "lut_tables.h"

namespace pixtra::shapelut {
namespace {

using Row = std::vector<uint8_t>;

// Samples whose lowest bit and non-zeroness disagree (2, 254) among set and
// clear ones; with `clear_share` of 1 in n, n-1 of n samples are 0.
Row random_row(std::mt19937 &random, int width, int clear_share) {
    static constexpr uint8_t values[] = {0, 2, 254, 1, 3, 255};
    Row row(static_cast<size_t>(width));
    for (auto &sample : row) {
        sample = random() % static_cast<unsigned>(clear_share) == 0 ? values[random() % 6] : 0;
    }
    return row;
}

// Entries 0 to 3; entry 0 as given.
std::vector<uint8_t> random_lut(std::mt19937 &random, uint8_t entry_0) {
    std::vector<uint8_t> lut(lut_entries);
    for (auto &entry : lut) entry = static_cast<uint8_t>(random() % 4);
    lut[0] = entry_0;
    return lut;
}

// The neighbourhood index of column x of the middle row, by its definition.
int index_at(const Row &above, const Row &at, const Row &below, int x) {
    const Row *rows[] = {&above, &at, &below};
    int index = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) index |= ((*rows[r])[static_cast<size_t>(x - 1 + c)] & 1) << (3 * r + c);
    }
    return index;
}

bool is_set(uint8_t entry, VerdictRule rule) { return rule == VerdictRule::lowest_bit ? (entry & 1) : entry != 0; }

// Rows of count + 2 columns, so pixels 0 .. count-1 are columns 1 .. count.
struct RowCase {
    Row above, at, below;
    RowTriple rows() const { return {above.data() + 1, at.data() + 1, below.data() + 1}; }
};

RowCase random_rows(std::mt19937 &random, int count, int clear_share) {
    return {random_row(random, count + 2, clear_share), random_row(random, count + 2, clear_share),
            random_row(random, count + 2, clear_share)};
}

// The expected verdict bytes and count of differing pixels of a row.
struct Verdicts {
    Row bytes;
    uint32_t differ = 0;
};

Verdicts reference_verdicts(const RowCase &c, int count, const std::vector<uint8_t> &lut, VerdictRule rule) {
    Verdicts expected;
    for (int x = 1; x <= count; ++x) {
        const bool set = is_set(lut[static_cast<size_t>(index_at(c.above, c.at, c.below, x))], rule);
        expected.bytes.push_back(set ? 255 : 0);
        expected.differ += set != ((c.at[static_cast<size_t>(x)] & 1) != 0);
    }
    return expected;
}

// Widths 1 .. 2x64+1, and those around one and two runs.
std::vector<int> row_counts() {
    std::vector<int> counts;
    for (int count = 1; count <= 129; ++count) counts.push_back(count);
    for (int count : {run_length - 1, run_length, run_length + 1, 2 * run_length + 33}) counts.push_back(count);
    return counts;
}

// (clear share, entry 0): dense and sparse samples, index 0 listed or not.
struct Mix {
    int clear_share;
    uint8_t entry_0;
};
constexpr Mix mixes[] = {{1, 0}, {1, 1}, {8, 0}, {8, 2}};

class EachEngine : public testing::TestWithParam<const Engine *> {};

std::string engine_name(const testing::TestParamInfo<const Engine *> &info) { return info.param->name; }

INSTANTIATE_TEST_SUITE_P(Engines, EachEngine, testing::ValuesIn(usable_engines().begin(), usable_engines().end()),
                         engine_name);

TEST_P(EachEngine, VerdictRowsAgreeWithTheReference) {
    const Engine &engine = *GetParam();
    for (int count : row_counts()) {
        for (const Mix &mix : mixes) {
            std::mt19937 random(static_cast<unsigned>(count));
            const RowCase c = random_rows(random, count, mix.clear_share);
            const std::vector<uint8_t> lut = random_lut(random, mix.entry_0);
            for (VerdictRule rule : {VerdictRule::lowest_bit, VerdictRule::non_zero}) {
                LutTables tables;
                prepare_lut(lut.data(), rule, engine, tables);
                const Verdicts expected = reference_verdicts(c, count, lut, rule);
                Row out(static_cast<size_t>(count), 7);
                EXPECT_EQ(engine.verdict_row(c.rows(), count, tables, out.data()), expected.differ) << count;
                EXPECT_EQ(out, expected.bytes) << "row of " << count << ", rule " << static_cast<int>(rule);
            }
        }
    }
}

// Skipping clear stretches must still see a single set sample at any place
// of any of the three rows, a vector's edge columns included.
TEST_P(EachEngine, VerdictRowsSeeALoneSetSampleWhereverItLies) {
    const Engine &engine = *GetParam();
    std::mt19937 random(7);
    const std::vector<uint8_t> lut = random_lut(random, 0);
    LutTables tables;
    prepare_lut(lut.data(), VerdictRule::non_zero, engine, tables);
    ASSERT_TRUE(tables.skip_clear);
    for (int count : {1, 31, 32, 33, 63, 64, 65, 97}) {
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < count + 2; ++column) {
                RowCase c{Row(static_cast<size_t>(count + 2)), Row(static_cast<size_t>(count + 2)),
                          Row(static_cast<size_t>(count + 2))};
                Row *rows[] = {&c.above, &c.at, &c.below};
                (*rows[row])[static_cast<size_t>(column)] = 1;
                Row out(static_cast<size_t>(count));
                engine.verdict_row(c.rows(), count, tables, out.data());
                EXPECT_EQ(out, reference_verdicts(c, count, lut, VerdictRule::non_zero).bytes)
                    << count << " " << row << " " << column;
            }
        }
    }
}

TEST_P(EachEngine, SetBytesAgreeWithTheReference) {
    const Engine &engine = *GetParam();
    for (int count : row_counts()) {
        for (const Mix &mix : mixes) {
            std::mt19937 random(static_cast<unsigned>(5000 + count));
            const Row bytes = random_row(random, count, mix.clear_share);
            std::vector<int32_t> expected;
            for (int i = 0; i < count; ++i) {
                if (bytes[static_cast<size_t>(i)] != 0) expected.push_back(i);
            }
            std::vector<int32_t> positions(static_cast<size_t>(count), -1);
            const int found = engine.set_bytes(bytes.data(), count, positions.data());
            positions.resize(static_cast<size_t>(found));
            EXPECT_EQ(positions, expected) << "row of " << count;
        }
    }
}

// A record over rows that are separate allocations.
struct Image {
    std::vector<Row> rows;
    std::vector<uint8_t *> table;
    ImageRecord record{};

    Image(std::vector<Row> rows_, int width) : rows(std::move(rows_)) {
        for (auto &row : rows) table.push_back(row.data());
        record.mode[0] = 'L';
        record.band_count = 1;
        record.width = width;
        record.height = static_cast<int32_t>(rows.size());
        record.row8 = table.data();
    }
};

TEST_P(EachEngine, ApplyAgreesWithTheReferenceAtEveryWidth) {
    for (int width = 1; width <= 67; ++width) {
        for (const Mix &mix : mixes) {
            std::mt19937 random(static_cast<unsigned>(width));
            const int height = 1 + width % 5;
            std::vector<Row> in_rows, out_rows;
            for (int y = 0; y < height; ++y) {
                in_rows.push_back(random_row(random, width, mix.clear_share));
                out_rows.emplace_back(static_cast<size_t>(width), 7);
            }
            const std::vector<uint8_t> lut = random_lut(random, mix.entry_0);
            std::vector<Row> expected(static_cast<size_t>(height), Row(static_cast<size_t>(width), 0));
            uint32_t expected_changed = 0;
            for (int y = 1; y + 1 < height; ++y) {
                const auto at = static_cast<size_t>(y);
                for (int x = 1; x + 1 < width; ++x) {
                    const int index = index_at(in_rows[at - 1], in_rows[at], in_rows[at + 1], x);
                    const int verdict = lut[static_cast<size_t>(index)] & 1;
                    expected[at][static_cast<size_t>(x)] = static_cast<uint8_t>(verdict ? 255 : 0);
                    expected_changed += static_cast<uint32_t>(verdict != (in_rows[at][static_cast<size_t>(x)] & 1));
                }
            }
            Image in(in_rows, width), out(out_rows, width);
            EXPECT_EQ(apply_lut(lut.data(), in.record, out.record, *GetParam()), static_cast<int>(expected_changed))
                << width;
            EXPECT_EQ(out.rows, expected) << width;
        }
    }
}

TEST(Engines, ThePortableEngineIsLastAndTheFastestIsChosen) {
    const auto engines = usable_engines();
    ASSERT_FALSE(engines.empty());
    EXPECT_EQ(engines.back(), &portable_engine);
    EXPECT_EQ(&chosen_engine(), engines.front());
#if defined(PIXTRA_AVX2_ENGINES)
    EXPECT_EQ(engines.front() == &avx2_engine, cpu_has_avx2());
#else
    EXPECT_EQ(engines.size(), 1u);
#endif
}

#if defined(PIXTRA_AVX2_ENGINES) && defined(__GNUC__)
// The check by cpuid and xgetbv, which MSVC builds use too, against the
// compiler's own.
TEST(CpuCheck, AgreesWithTheCompilersCheck) {
    __builtin_cpu_init();
    EXPECT_EQ(cpu_has_avx2(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"));
}
#endif

}  // namespace
}  // namespace pixtra::shapelut
