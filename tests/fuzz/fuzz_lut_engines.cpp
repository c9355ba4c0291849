// Differential fuzzing of _shapelut's engines: the input gives a LUT, an
// image's size, how its rows lie in memory and its samples; every engine this
// processor runs natively (the portable one among them) and every vector
// engine's build against SIMDe evaluates and scans it, and each result must
// equal the per-pixel reference (lut_reference.h). Rows that are allocations of
// their own have exactly their width, so AddressSanitizer sees a read past
// one. A difference aborts, and libFuzzer saves the input.
//
// Input: width (2 bytes), height, placement, padding, density (1 byte each),
// 128 bytes of LUT (2 bits an entry, values 0 to 3), then the samples,
// repeated as often as the image needs; missing bytes are 0.
#include <algorithm>
#include <utility>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cpu_features.h"
#include "engine.h"
#include "lut_apply.h"
#include "lut_reference.h"

namespace {

using namespace pixtra;
using namespace pixtra::shapelut;
using Bytes = std::vector<uint8_t>;

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
};

enum class Placement { separate, block, reversed_block, one_row_repeated, count };

// An image over rows placed as asked: each its own allocation, in one block
// stride bytes apart (downwards when reversed), or one row for every y.
struct Image {
    std::vector<Bytes> own_rows;
    Bytes block;
    std::vector<uint8_t *> table;
    ImageRecord record{};
};

void place_rows(Image &image, int width, int height, Placement placement, int padding) {
    const auto w = static_cast<size_t>(width);
    const auto stride = w + static_cast<size_t>(padding);
    image.table.assign(static_cast<size_t>(height), nullptr);
    for (size_t y = 0; y < image.table.size(); ++y) {
        switch (placement) {
        case Placement::block:
        case Placement::reversed_block: {
            if (image.block.empty()) image.block.assign(stride * image.table.size() + 1, 0);
            const size_t slot = placement == Placement::block ? y : image.table.size() - 1 - y;
            image.table[y] = image.block.data() + slot * stride;
            break;
        }
        case Placement::one_row_repeated:
            if (image.own_rows.empty()) image.own_rows.emplace_back(w);
            image.table[y] = image.own_rows[0].data();
            break;
        default:
            image.own_rows.emplace_back(w);
            image.table[y] = image.own_rows.back().data();
        }
    }
    image.record.band_count = 1;
    image.record.width = width;
    image.record.height = height;
    image.record.row8 = image.table.data();
}

int index_at(const Image &image, int x, int y) {
    const auto row = [&](int r) { return image.table[static_cast<size_t>(y - 1 + r)]; };
    return neighbourhood_index(row(0), row(1), row(2), x);
}

// The engines that run here: those the processor has, and the emulated ones;
// how each ran is said once, at the start.
std::vector<const Engine *> engines_to_check() {
    std::fputs(engine_report().c_str(), stderr);
    std::vector<const Engine *> engines;
    for (const Engine *engine : built_engines()) {
        if ((engine->required & ~cpu_features()) == 0) engines.push_back(engine);
    }
    for (const Engine *engine : emulated_engines()) engines.push_back(engine);
    return engines;
}

[[noreturn]] void differ(const Engine &engine, const char *what, int width, int height, int y) {
    std::fprintf(stderr, "engine %s: %s differs from the reference (image %dx%d, row %d)\n", engine.name, what,
                 width, height, y);
    std::abort();
}

void check_engine(const Engine &engine, const Bytes &lut, const Image &in, int width, int height) {
    // apply, into rows of exactly the width, against the reference.
    Image out;
    place_rows(out, width, height, Placement::separate, 0);
    for (auto &row : out.own_rows) row.assign(row.size(), 0x5a);
    const int changed = apply_lut(lut.data(), in.record, out.record, engine);
    uint32_t expected_changed = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool interior = x >= 1 && x + 1 < width && y >= 1 && y + 1 < height;
            const int verdict = interior ? lut[static_cast<size_t>(index_at(in, x, y))] & 1 : 0;
            if (out.table[static_cast<size_t>(y)][x] != (verdict ? 255 : 0)) differ(engine, "apply's output", width, height, y);
            if (interior) expected_changed += static_cast<uint32_t>(verdict != (in.table[static_cast<size_t>(y)][x] & 1));
        }
    }
    if (changed != static_cast<int>(expected_changed)) differ(engine, "apply's count", width, height, -1);

    // match's positions, and each row's set bytes.
    std::vector<std::pair<int, int>> matched, expected_matched;
    const auto add = [](void *context, const int32_t *positions, int count, int x0, int y) noexcept {
        auto &pairs = *static_cast<std::vector<std::pair<int, int>> *>(context);
        for (int i = 0; i < count; ++i) pairs.emplace_back(x0 + positions[i], y);
    };
    match_lut(lut.data(), in.record, engine, add, &matched);
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            if (lut[static_cast<size_t>(index_at(in, x, y))] != 0) expected_matched.emplace_back(x, y);
        }
    }
    if (matched != expected_matched) differ(engine, "match's positions", width, height, -1);
    std::vector<int32_t> positions(static_cast<size_t>(width)), expected;
    for (int y = 0; y < height && width > 0; ++y) {
        const uint8_t *row = in.table[static_cast<size_t>(y)];
        expected.clear();
        for (int x = 0; x < width; ++x) {
            if (row[x] != 0) expected.push_back(x);
        }
        const int found = engine.set_bytes(row, width, positions.data());
        if (!std::equal(expected.begin(), expected.end(), positions.begin(), positions.begin() + found)) {
            differ(engine, "the set bytes of a row", width, height, y);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader input{data, size};
    const int width = (input.next() | input.next() << 8) % 4400;
    const int height = input.next() % 7;
    const auto placement = static_cast<Placement>(input.next() % static_cast<int>(Placement::count));
    const int padding = input.next() % 40;
    const bool sparse = input.next() % 2 == 1;
    Bytes lut(lut_entries);  // exactly the entries that are read
    for (size_t k = 0; k < lut.size(); k += 4) {
        const uint8_t four = input.next();
        for (size_t j = 0; j < 4; ++j) lut[k + j] = static_cast<uint8_t>(four >> (2 * j) & 3);
    }
    const size_t first_sample = input.at;
    const size_t samples = size > first_sample ? size - first_sample : 0;

    Image in;
    place_rows(in, width, height, placement, padding);
    size_t n = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, ++n) {
            uint8_t sample = samples > 0 ? data[first_sample + n % samples] : 0;
            if (sparse && sample >= 32) sample = 0;  // about one in eight set
            in.table[static_cast<size_t>(y)][x] = sample;
        }
    }
    static const std::vector<const Engine *> engines = engines_to_check();
    for (const Engine *engine : engines) check_engine(*engine, lut, in, width, height);
    return 0;
}
