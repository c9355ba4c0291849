// The image core's record for one image, as this library's modules see it,
// and the conversion of image handles (record addresses) from Python and Tcl.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace pixtra {

// Field order and widths are fixed by the image core; the modules only read
// the named fields and never write any of them.
struct ImageRecord {
    char mode[8];             // NUL-terminated band layout: "1", "L", "I", "F", "RGB", ...
    int32_t pixel_type;       // 0: 8-bit unsigned samples
    int32_t unused_0;
    int32_t band_count;
    int32_t width;
    int32_t height;
    void *unused_1;
    uint8_t **row8;           // height rows of 1 byte per pixel, or null
    int32_t **row32;          // height rows of 4 bytes per pixel, or null
    char **rows;              // height raw rows
    char *block;              // all rows, stride bytes apart, or null
    void *unused_2;
    int32_t unused_3;
    int32_t stride;           // bytes per row in block
};

#if INTPTR_MAX == INT64_MAX
static_assert(offsetof(ImageRecord, mode) == 0);
static_assert(offsetof(ImageRecord, pixel_type) == 8);
static_assert(offsetof(ImageRecord, unused_0) == 12);
static_assert(offsetof(ImageRecord, band_count) == 16);
static_assert(offsetof(ImageRecord, width) == 20);
static_assert(offsetof(ImageRecord, height) == 24);
static_assert(offsetof(ImageRecord, unused_1) == 32);
static_assert(offsetof(ImageRecord, row8) == 40);
static_assert(offsetof(ImageRecord, row32) == 48);
static_assert(offsetof(ImageRecord, rows) == 56);
static_assert(offsetof(ImageRecord, block) == 64);
static_assert(offsetof(ImageRecord, unused_2) == 72);
static_assert(offsetof(ImageRecord, unused_3) == 80);
static_assert(offsetof(ImageRecord, stride) == 84);
static_assert(sizeof(ImageRecord) == 88);
#endif

// An image handle is the record's address as a pointer-width signed integer;
// 0 designates no image. Non-zero handles cannot be validated.
inline ImageRecord *image_from_handle(std::intptr_t handle) {
    return reinterpret_cast<ImageRecord *>(handle);
}

// Tcl passes handles as decimal text: leading blanks, optional sign, digits
// up to the first non-digit. Text without digits gives 0 (no image).
inline ImageRecord *image_from_text(const char *text) {
    return image_from_handle(static_cast<std::intptr_t>(std::strtoll(text, nullptr, 10)));
}

}  // namespace pixtra
