// Differential fuzzing of _rastercalc's loops: the input picks a kernel, the
// images' size, whether the output is one of the inputs, and the operand
// cells; each instruction set's loop that this processor runs must write
// exactly the bytes of the portable loop. (Those loops are plain C++ that the
// compiler vectorises, with no intrinsics: a build of them against SIMDe
// would be the portable loop again, so there is none.) A difference aborts, and libFuzzer
// saves the input.
//
// Input: kernel, width, height, aliasing (1 byte each), then the cells of the
// first and the second input, 4 bytes each, repeated as often as needed;
// missing bytes are 0.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel_loops.h"
#include "kernel_table.h"

namespace {

using namespace pixtra;
using namespace pixtra::rastercalc;

// An image of 32-bit cells whose rows are allocations of their own.
struct Image {
    std::vector<std::vector<uint32_t>> rows;
    std::vector<char *> table;
    ImageRecord record{};

    Image(int width, int height) : rows(static_cast<size_t>(height), std::vector<uint32_t>(static_cast<size_t>(width))) {
        for (auto &row : rows) table.push_back(reinterpret_cast<char *>(row.data()));
        record.width = width;
        record.height = height;
        record.rows = table.data();
    }
};

enum Aliasing { separate, out_is_first, out_is_second, aliasing_count };

// The output after running loop, from fresh copies of the inputs.
std::vector<std::vector<uint32_t>> run(const KernelLoop &loop, const Image &a, const Image &b, Aliasing aliasing) {
    Image first = a, second = b, out(a.record.width, a.record.height);
    for (Image *image : {&first, &second}) {
        image->table.clear();
        for (auto &row : image->rows) image->table.push_back(reinterpret_cast<char *>(row.data()));
        image->record.rows = image->table.data();
    }
    Image *target = aliasing == out_is_first ? &first : aliasing == out_is_second ? &second : &out;
    if (loop.unary != nullptr) {
        loop.unary(&target->record, &first.record);
    } else {
        loop.binary(&target->record, &first.record, &second.record);
    }
    return target->rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const size_t kernel = data[0] % kernel_count;
    const int width = data[1] % 80;
    const int height = data[2] % 4;
    auto aliasing = static_cast<Aliasing>(data[3] % aliasing_count);
    const uint8_t *cells = data + 4;
    const size_t cell_bytes = size - 4;
    Image a(width, height), b(width, height);
    size_t n = 0;
    for (Image *image : {&a, &b}) {
        for (auto &row : image->rows) {
            for (auto &cell : row) {
                uint8_t bytes[4] = {};
                for (auto &byte : bytes) byte = cell_bytes > 0 ? cells[n++ % cell_bytes] : 0;
                std::memcpy(&cell, bytes, 4);
            }
        }
    }
    const auto engines = built_loop_engines();
    const auto expected = run((*engines.back()->loops)[kernel], a, b, aliasing);  // the portable loop
    for (const LoopEngine *engine : engines) {
        if ((engine->required & ~cpu_features()) != 0) continue;
        if (run((*engine->loops)[kernel], a, b, aliasing) != expected) {
            std::fprintf(stderr, "%s on %s differs from the portable loop (%dx%d, aliasing %d)\n",
                         kernel_table()[kernel].name, engine->name, width, height, static_cast<int>(aliasing));
            std::abort();
        }
    }
    return 0;
}
