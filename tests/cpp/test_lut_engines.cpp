// The LUT engines of _shapelut below Python, each one this processor runs
// natively and each vector engine's build against SIMDe (which runs on any
// processor), against the per-pixel reference (lut_reference.h): every
// interior width from 1 to two 64-pixel vectors and one, and the widths
// around one and two strips of code rows, on rows that are separate
// allocations of exactly their width (so that AddressSanitizer sees any read
// past a row). The output says how each
// engine ran ("engine avx2: ..."). Built twice: as the module is (with the
// emulated engines), and without the vector units, as for other processors.
// Then the one choice of engine and the variable that disables engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "cpu_features.h"
#include "engine.h"
#include "engine_choice.h"
#include "lut_apply.h"
#include "lut_reference.h"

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

int index_at(const Row &above, const Row &at, const Row &below, int x) {
    return neighbourhood_index(above.data(), at.data(), below.data(), x);
}

bool is_set(uint8_t entry, VerdictRule rule) { return rule == VerdictRule::lowest_bit ? (entry & 1) : entry != 0; }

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

Image random_image(std::mt19937 &random, int width, int height, int clear_share) {
    std::vector<Row> rows;
    for (int y = 0; y < height; ++y) rows.push_back(random_row(random, width, clear_share));
    return Image(std::move(rows), width);
}

int index_at(const Image &image, int x, int y) {
    const auto row = [&](int r) -> const Row & { return image.rows[static_cast<size_t>(y - 1 + r)]; };
    return index_at(row(0), row(1), row(2), x);
}

// What apply writes (border included) and counts, and what match lists.
struct Expected {
    std::vector<Row> out;
    uint32_t changed = 0;
    std::vector<std::pair<int, int>> matched;
};

Expected reference(const Image &in, const std::vector<uint8_t> &lut) {
    const int width = in.record.width;
    const int height = in.record.height;
    Expected expected;
    expected.out.assign(static_cast<size_t>(height), Row(static_cast<size_t>(width), 0));
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            const uint8_t entry = lut[static_cast<size_t>(index_at(in, x, y))];
            const bool set = is_set(entry, VerdictRule::lowest_bit);
            expected.out[static_cast<size_t>(y)][static_cast<size_t>(x)] = set ? 255 : 0;
            expected.changed += set != ((in.rows[static_cast<size_t>(y)][static_cast<size_t>(x)] & 1) != 0);
            if (is_set(entry, VerdictRule::non_zero)) expected.matched.emplace_back(x, y);
        }
    }
    return expected;
}

std::vector<std::pair<int, int>> matched_by(const Engine &engine, const std::vector<uint8_t> &lut, const Image &image) {
    std::vector<std::pair<int, int>> matched;
    const auto add = [](void *context, const int32_t *positions, int count, int x0, int y) noexcept {
        auto &pairs = *static_cast<std::vector<std::pair<int, int>> *>(context);
        for (int i = 0; i < count; ++i) pairs.emplace_back(x0 + positions[i], y);
    };
    match_lut(lut.data(), image.record, engine, add, &matched);
    return matched;
}

// Interior widths 1 .. 2x64+1, and those around one and two strips of code
// rows (4096 columns).
std::vector<int> interior_widths() {
    std::vector<int> counts;
    for (int count = 1; count <= 129; ++count) counts.push_back(count);
    for (int count : {4095, 4096, 4097, 2 * 4096 + 33}) counts.push_back(count);
    return counts;
}

// (clear share, entry 0): dense and sparse samples, index 0 listed or not;
// the sparsest give whole clear rows, whose verdicts are index 0's.
struct Mix {
    int clear_share;
    uint8_t entry_0;
};
constexpr Mix mixes[] = {{1, 0}, {1, 1}, {8, 0}, {8, 2}, {64, 1}, {64, 0}};

// The engines that run here: those the processor has, and the emulated ones.
std::vector<const Engine *> engines_to_test() {
    static bool reported = false;
    if (!reported) std::cout << engine_report();
    reported = true;
    std::vector<const Engine *> engines;
    for (const Engine *engine : built_engines()) {
        if ((engine->required & ~cpu_features()) == 0) engines.push_back(engine);
    }
    for (const Engine *engine : emulated_engines()) engines.push_back(engine);
    return engines;
}

class EachEngine : public testing::TestWithParam<const Engine *> {};

std::string engine_name(const testing::TestParamInfo<const Engine *> &info) { return info.param->name; }

INSTANTIATE_TEST_SUITE_P(Engines, EachEngine, testing::ValuesIn(engines_to_test()), engine_name);

// Three to five rows, so that each code row of the ring serves every role.
TEST_P(EachEngine, ApplyAndMatchAgreeWithTheReference) {
    const Engine &engine = *GetParam();
    for (int count : interior_widths()) {
        for (const Mix &mix : mixes) {
            std::mt19937 random(static_cast<unsigned>(count));
            const int width = count + 2;
            const Image in = random_image(random, width, 3 + count % 3, mix.clear_share);
            const std::vector<uint8_t> lut = random_lut(random, mix.entry_0);
            const Expected expected = reference(in, lut);
            Image out(std::vector<Row>(in.rows.size(), Row(static_cast<size_t>(width), 7)), width);
            EXPECT_EQ(apply_lut(lut.data(), in.record, out.record, engine), static_cast<int>(expected.changed)) << count;
            EXPECT_EQ(out.rows, expected.out) << "interior of " << count;
            EXPECT_EQ(matched_by(engine, lut, in), expected.matched) << "interior of " << count;
        }
    }
}

// Skipping clear stretches must still see a single set sample at any place
// of any of the three rows, a vector's edge columns included.
TEST_P(EachEngine, MatchSeesALoneSetSampleWhereverItLies) {
    const Engine &engine = *GetParam();
    std::mt19937 random(7);
    const std::vector<uint8_t> lut = random_lut(random, 0);
    PreparedLut tables;
    prepare_lut(lut.data(), VerdictRule::non_zero, engine, tables);
    ASSERT_TRUE(tables.skip_clear);
    for (int count : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 97}) {
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < count + 2; ++column) {
                std::vector<Row> rows(3, Row(static_cast<size_t>(count + 2)));
                rows[static_cast<size_t>(row)][static_cast<size_t>(column)] = 1;
                const Image image(std::move(rows), count + 2);
                EXPECT_EQ(matched_by(engine, lut, image), reference(image, lut).matched)
                    << count << " " << row << " " << column;
            }
        }
    }
}

TEST_P(EachEngine, SetBytesAgreeWithTheReference) {
    const Engine &engine = *GetParam();
    for (int count : interior_widths()) {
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

// Input and output rows a page apart in one block, the output rows at each
// offset within a page from the input rows: the same offsets (where the
// codes are made in a pass of their own), a vector or less away, and half
// a page away (where they are made with the verdicts).
TEST_P(EachEngine, ApplyAgreesWhereverTheOutputRowsLieInTheirPages) {
    constexpr int page = 4096, width = 300, height = 6;
    std::mt19937 random(5);
    const Image in = random_image(random, width, height, 1);
    const std::vector<uint8_t> lut = random_lut(random, 0);
    const Expected expected = reference(in, lut);
    for (int offset : {0, 1, 63, 64, 2048, page - 64, page - 1}) {
        std::vector<uint8_t> block(static_cast<size_t>(page) * (2 * height + 1), 7);
        std::vector<uint8_t *> in_rows, out_rows;
        for (int y = 0; y < height; ++y) {
            in_rows.push_back(block.data() + static_cast<size_t>(page) * static_cast<size_t>(y));
            out_rows.push_back(block.data() + static_cast<size_t>(page) * static_cast<size_t>(height + y) +
                               static_cast<size_t>(offset));
            const Row &samples = in.rows[static_cast<size_t>(y)];
            std::copy(samples.begin(), samples.end(), in_rows.back());
            std::fill_n(out_rows.back(), width, 0);
        }
        ImageRecord in_record = in.record, out_record = in.record;
        in_record.row8 = in_rows.data();
        out_record.row8 = out_rows.data();
        EXPECT_EQ(apply_lut(lut.data(), in_record, out_record, *GetParam()), static_cast<int>(expected.changed))
            << offset;
        for (int y = 0; y < height; ++y) {
            EXPECT_EQ(Row(out_rows[static_cast<size_t>(y)], out_rows[static_cast<size_t>(y)] + width),
                      expected.out[static_cast<size_t>(y)])
                << "row " << y << " at offset " << offset;
        }
    }
}

TEST(Engines, ThePortableEngineIsLastAndRequiresNothing) {
    const auto engines = built_engines();
    ASSERT_FALSE(engines.empty());
    EXPECT_STREQ(engines.back()->name, "portable");
    EXPECT_EQ(engines.back()->required, 0u);
    for (const Engine *engine : emulated_engines()) EXPECT_EQ(engine->required, 0u) << engine->name;
}

// The choice over records of its own: (features available, disabled names)
// to the engine chosen.
struct Record {
    const char *name;
    Features required;
};
constexpr Record wide{"avx512", feature::avx512f | feature::avx512bw}, narrow{"avx2", feature::avx2},
    portable{"portable", 0};

struct ChoiceCase {
    Features available;
    const char *disabled;
    const Record *chosen;
};

class Choice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, TakesTheFirstUsableAndThePortableLast) {
    const Record *fastest_first[] = {&wide, &narrow, &portable};
    const DisabledEngines disabled = parse_disabled_engines(GetParam().disabled);
    ASSERT_EQ(disabled.problem, "");
    EXPECT_STREQ(first_usable<Record>(fastest_first, GetParam().available, disabled).name, GetParam().chosen->name);
}

constexpr Features all = feature::avx512f | feature::avx512bw | feature::avx2 | feature::popcnt;
INSTANTIATE_TEST_SUITE_P(Engines, Choice,
                         testing::Values(ChoiceCase{all, "", &wide}, ChoiceCase{feature::avx512f | feature::avx2, "", &narrow},
                                         ChoiceCase{0, "", &portable}, ChoiceCase{all, "avx512", &narrow},
                                         ChoiceCase{all, " avx2,avx512 ", &portable},
                                         ChoiceCase{feature::avx2, "avx512", &narrow}),
                         [](const testing::TestParamInfo<ChoiceCase> &choice) {
                             return std::to_string(choice.index) + "_" + choice.param.chosen->name;
                         });

TEST(Engines, DisablingNamesOnlyInstructionSets) {
    const DisabledEngines both = parse_disabled_engines("avx2, avx512");
    EXPECT_EQ(both.problem, "");
    EXPECT_TRUE(both.names_engine("avx2") && both.names_engine("avx512") && !both.names_engine("portable"));
    for (const char *value : {"avx3", "avx2,sse9", "portable"}) {
        const DisabledEngines refused = parse_disabled_engines(value);
        EXPECT_NE(refused.problem.find("PIXTRA_DISABLE_ENGINES: unknown engine"), std::string::npos) << value;
        EXPECT_NE(refused.problem.find("avx512, avx2"), std::string::npos) << refused.problem;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(_M_X64))
// The check by cpuid and xgetbv, which MSVC builds use too, against the
// compiler's own.
TEST(CpuCheck, AgreesWithTheCompilersCheck) {
    __builtin_cpu_init();
    const std::pair<Features, bool> checks[] = {
        {feature::popcnt, __builtin_cpu_supports("popcnt")},
        {feature::avx2, __builtin_cpu_supports("avx2")},
        {feature::avx512f, __builtin_cpu_supports("avx512f")},
        {feature::avx512bw, __builtin_cpu_supports("avx512bw")},
        {feature::avx512vbmi, __builtin_cpu_supports("avx512vbmi")},
        {feature::gfni, __builtin_cpu_supports("gfni")},
    };
    for (const auto &[feature, supported] : checks) EXPECT_EQ((cpu_features() & feature) != 0, supported) << feature;
}
#endif

}  // namespace
}  // namespace pixtra::shapelut
