// Runs the kernels of _rastercalc and the LUT evaluation of _shapelut, on
// every engine this processor runs, over fixed, deterministic images and
// writes inputs and results as text lines, one line per case and engine
// ("kernel add_I on avx2 ..."), cells in hex. Built natively and for Windows,
// the two outputs must be the same byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "image_record.h"
#include "cpu_features.h"
#include "engine.h"
#include "kernel_loops.h"
#include "kernel_table.h"
#include "lut_apply.h"

namespace {

using pixtra::ImageRecord;

// Whether this processor runs an engine that requires these features.
bool runs_here(pixtra::Features required) { return (required & ~pixtra::cpu_features()) == 0; }

// A small linear congruential generator: the same numbers on every platform.
struct Numbers {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(state >> 32);
    }
};

// An image whose rows lie in one block of its own.
struct Image {
    std::vector<uint8_t> bytes;
    std::vector<char *> rows;
    std::vector<uint8_t *> rows8;
    ImageRecord record{};
};

void make_image(Image &image, const char *mode, int width, int height, int cell_size) {
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(cell_size);
    image.bytes.assign(stride * static_cast<size_t>(height), 0x5a);  // unwritten cells show
    image.rows.clear();
    image.rows8.clear();
    for (int y = 0; y < height; ++y) {
        uint8_t *row = image.bytes.data() + stride * static_cast<size_t>(y);
        image.rows.push_back(reinterpret_cast<char *>(row));
        image.rows8.push_back(row);
    }
    ImageRecord &r = image.record;
    std::strncpy(r.mode, mode, sizeof r.mode - 1);
    r.band_count = 1;
    r.width = width;
    r.height = height;
    r.rows = image.rows.data();
    r.row8 = cell_size == 1 ? image.rows8.data() : nullptr;
    r.row32 = cell_size == 4 ? reinterpret_cast<int32_t **>(image.rows.data()) : nullptr;
    r.block = reinterpret_cast<char *>(image.bytes.data());
    r.stride = static_cast<int32_t>(stride);
}

void write_line(const std::string &label, const std::vector<uint8_t> &bytes) {
    std::fputs(label.c_str(), stdout);
    std::fputc(' ', stdout);
    for (uint8_t byte : bytes) std::fprintf(stdout, "%02x", byte);
    std::fputc('\n', stdout);
}

// Kernel images: every pair of the special values first, the rest from the
// generator, half over the whole 32-bit range and half over small values.
constexpr int cell_width = 37;
constexpr int cell_height = 40;

const uint32_t int_specials[] = {
    0, 1, 0xffffffffu, 2, 0xfffffffeu, 3, 7, 31, 32, 33, 100, static_cast<uint32_t>(-100),
    65535, 65536, 46341, static_cast<uint32_t>(-46341), 0x40000000u, 0x7fffffffu, 0x7ffffffeu,
    0x80000000u, 0x80000001u,
};

const uint32_t float_specials[] = {
    0x00000000u, 0x80000000u,              // +0, -0
    0x3f800000u, 0xbf800000u,              // 1, -1
    0x3f000000u, 0xbf000000u,              // 0.5, -0.5
    0x40000000u, 0xc0000000u, 0x40400000u,  // 2, -2, 3
    0x41200000u, 0x3dcccccdu, 0xc0200000u,  // 10, 0.1, -2.5
    0x40e80000u, 0x501502f9u,              // 7.25, 1e10
    0x0da24260u, 0x7149f2cau,              // 1e-30, 1e30
    0x7f7fffffu, 0xff7fffffu,              // largest finite, both signs
    0x00800000u, 0x00000001u, 0x80000001u,  // smallest normal, smallest subnormals
    0x7f800000u, 0xff800000u,              // infinities
    0x7fc00000u, 0xffc00000u, 0x7fa00001u,  // quiet NaNs, a signalling NaN
};

template <size_t count>
void fill_cells(Image &a, Image &b, const uint32_t (&specials)[count], bool floats, Numbers &numbers) {
    const size_t cells = static_cast<size_t>(cell_width) * cell_height;
    static_assert(count * count <= static_cast<size_t>(cell_width) * cell_height);
    for (size_t i = 0; i < cells; ++i) {
        uint32_t first;
        uint32_t second;
        if (i < count * count) {
            first = specials[i / count];
            second = specials[i % count];
        } else if (i % 2 == 0) {
            first = numbers.next();
            second = numbers.next();
        } else if (floats) {
            // Values of moderate size: a random mantissa, exponent 2^-8 .. 2^8.
            first = (numbers.next() & 0x807fffffu) | ((119u + numbers.next() % 17u) << 23);
            second = (numbers.next() & 0x807fffffu) | ((119u + numbers.next() % 17u) << 23);
        } else {
            first = static_cast<uint32_t>(static_cast<int32_t>(numbers.next() % 81u) - 40);
            second = static_cast<uint32_t>(static_cast<int32_t>(numbers.next() % 81u) - 40);
        }
        std::memcpy(&a.bytes[4 * i], &first, 4);
        std::memcpy(&b.bytes[4 * i], &second, 4);
    }
}

void kernel_results() {
    Numbers numbers{1};
    Image int_a, int_b, float_a, float_b, result;
    make_image(int_a, "I", cell_width, cell_height, 4);
    make_image(int_b, "I", cell_width, cell_height, 4);
    make_image(float_a, "F", cell_width, cell_height, 4);
    make_image(float_b, "F", cell_width, cell_height, 4);
    fill_cells(int_a, int_b, int_specials, false, numbers);
    fill_cells(float_a, float_b, float_specials, true, numbers);
    write_line("input I a", int_a.bytes);
    write_line("input I b", int_b.bytes);
    write_line("input F a", float_a.bytes);
    write_line("input F b", float_b.bytes);

    const auto kernels = pixtra::rastercalc::kernel_table();
    for (const auto *engine : pixtra::rastercalc::built_loop_engines()) {
        if (!runs_here(engine->required)) continue;
        for (size_t n = 0; n < kernels.size(); ++n) {
            const auto &kernel = kernels[n];
            const auto &loop = (*engine->loops)[n];
            const bool floats = std::string(kernel.name).ends_with("_F");
            const Image &a = floats ? float_a : int_a;
            const Image &b = floats ? float_b : int_b;
            make_image(result, floats ? "F" : "I", cell_width, cell_height, 4);
            if (kernel.arity == pixtra::rastercalc::Arity::unary) {
                loop.unary(&result.record, &a.record);
            } else {
                loop.binary(&result.record, &a.record, &b.record);
            }
            write_line(std::string("kernel ") + kernel.name + " on " + engine->name, result.bytes);
        }
    }
}

// LUT evaluation: sizes that give no interior, one pixel of interior, and
// runs with every kind of tail; samples of any byte value (only the lowest
// bit counts).
void lut_results() {
    Numbers numbers{2};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> luts;
    std::vector<uint8_t> erosion(512, 0);
    erosion[511] = 1;
    luts.emplace_back("erosion", erosion);
    for (const char *name : {"random1", "random2"}) {
        std::vector<uint8_t> lut(512);
        for (uint8_t &entry : lut) entry = static_cast<uint8_t>(numbers.next());
        luts.emplace_back(name, lut);
    }
    const int sizes[][2] = {{1, 1}, {2, 3}, {3, 3}, {5, 4}, {18, 3}, {33, 4}, {34, 3},
                            {37, 9}, {513, 4}, {514, 3}, {1030, 5}, {2051, 3}};
    Image in, out;
    for (const auto &size : sizes) {
        make_image(in, "L", size[0], size[1], 1);
        for (uint8_t &sample : in.bytes) sample = static_cast<uint8_t>(numbers.next());
        write_line("input L " + std::to_string(size[0]) + "x" + std::to_string(size[1]), in.bytes);
        for (const auto &[name, lut] : luts) {
            for (const auto *engine : pixtra::shapelut::built_engines()) {
                if (!runs_here(engine->required)) continue;
                make_image(out, "L", size[0], size[1], 1);
                const int changed = pixtra::shapelut::apply_lut(lut.data(), in.record, out.record, *engine);
                write_line("lut " + name + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]) + " on " +
                               engine->name + " changed " + std::to_string(changed),
                           out.bytes);
            }
        }
    }
}

}  // namespace

int main() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the same newlines as the native run
#endif
    kernel_results();
    lut_results();
    return std::fflush(stdout) == 0 ? 0 : 1;
}
