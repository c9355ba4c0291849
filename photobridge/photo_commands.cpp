#include "photo_commands.h"

#include <algorithm>
#include <cstring>

#include "image_record.h"

namespace pixtra {
namespace {

int tcl_error(const TclRoutines &tcl, Tcl_Interp *interp, const char *text) {
    tcl.append_result(interp, text, static_cast<char *>(nullptr));
    return TCL_ERROR;
}

int usage_error(const TclRoutines &tcl, Tcl_Interp *interp, const char *command, const char *arguments) {
    tcl.append_result(interp, "usage: ", command, arguments, static_cast<char *>(nullptr));
    return TCL_ERROR;
}

InterpreterBinding &bound(ClientData binding) { return *static_cast<InterpreterBinding *>(binding); }

// The routines to reach the interpreter's Tk with, or null, with the reason
// appended, when it has no Tk main window: Tk's photo routines crash on such
// an interpreter. For an interpreter bound with its Tk, Tk_MainWindow says
// so and leaves its own reason (Tk destroyed). For one bound without Tk, the
// binding's finder is asked whether Tk has been loaded into it since; a Tk
// found is kept in the binding, so the look-up is made only until then.
const TkRoutines *tk_routines(InterpreterBinding &binding, Tcl_Interp *interp) {
    RoutineTable &table = binding.routines;
    if (!has_tk(table.tk)) {
        TkRoutines found{};
        const DiscoveryResult tk = binding.find_tk(table.tcl, interp, found);
        if (!tk.found) {
            tcl_error(table.tcl, interp, tk.message);
            return nullptr;
        }
        if (!has_tk(found)) {
            tcl_error(table.tcl, interp, "this isn't a Tk application");
            return nullptr;
        }
        table.tk = found;
    }
    if (table.tk.main_window(interp) == nullptr) return nullptr;
    return &table.tk;
}

// Whole-text comparison within the record's 8 mode bytes.
bool mode_is(const ImageRecord &image, const char *text) {
    return std::strncmp(image.mode, text, sizeof image.mode) == 0;
}

// Pixel size and channel offsets for the record's mode; false if Tk cannot
// be shown it.
bool describe_pixels(const ImageRecord &image, Tk_PhotoImageBlock &block) {
    if (mode_is(image, "1") || mode_is(image, "L")) {
        block.pixelSize = 1;
        block.offset[0] = block.offset[1] = block.offset[2] = block.offset[3] = 0;
        return true;
    }
    if (std::strncmp(image.mode, "RGB", 3) == 0) {
        block.pixelSize = 4;
        block.offset[0] = 0;
        block.offset[1] = 1;
        block.offset[2] = 2;
        block.offset[3] = mode_is(image, "RGBA") ? 3 : 0;
        return true;
    }
    return false;
}

// The channels of one photo pixel that get copied: Tk's pixels have at most
// the four channels there are offsets for.
int copied_channels(const Tk_PhotoImageBlock &block) { return std::min(block.pixelSize, 4); }

// Whether the channel offsets name each byte of a pixel exactly once.
bool names_every_byte(const Tk_PhotoImageBlock &block) {
    if (block.pixelSize <= 0 || block.pixelSize > 4) return false;
    unsigned named = 0;
    for (int z = 0; z < block.pixelSize; ++z) {
        if (block.offset[z] < 0 || block.offset[z] >= block.pixelSize) return false;
        named |= 1u << block.offset[z];
    }
    return named == (1u << block.pixelSize) - 1;
}

// Bytes from the start of a row to the end of its last pixel that starts
// within the pitch; 0 for no pixel.
std::size_t row_extent(const Tk_PhotoImageBlock &block) {
    if (block.pitch <= 0) return 0;
    return static_cast<std::size_t>((block.pitch - 1) / block.pixelSize + 1) * static_cast<std::size_t>(block.pixelSize);
}

// Whether the copy of `block` stays within the record's rows: at least the
// photo's height in rows, each row (width x 4 bytes) holding every byte the
// copy writes, from the first pixel's lowest channel offset to the last
// pixel's highest.
bool rows_hold(const ImageRecord &image, const Tk_PhotoImageBlock &block) {
    if (block.height <= 0 || block.pitch <= 0 || block.pixelSize <= 0) return true;
    if (image.row32 == nullptr || image.height < block.height) return false;
    const int *first = block.offset;
    const int *last = block.offset + copied_channels(block);
    const long long lowest = *std::min_element(first, last);
    const long long highest = *std::max_element(first, last);
    const long long last_pixel = (block.pitch - 1LL) / block.pixelSize * block.pixelSize;
    return lowest >= 0 && last_pixel + highest < 4LL * image.width;
}

}  // namespace

InterpreterBinding *keep_binding(BindingStore &store, const InterpreterBinding &binding) {
    for (int i = 0; i < store.count; ++i)
        if (store.kept[i] == binding) return &store.kept[i];
    if (store.count == BindingStore::capacity) return nullptr;
    store.kept[store.count] = binding;
    return &store.kept[store.count++];
}

int photo_put_command(ClientData binding, Tcl_Interp *interp, int argc, const char *argv[]) {
    const TclRoutines &tcl = bound(binding).routines.tcl;
    if (argc != 3) return usage_error(tcl, interp, argv[0], " destPhoto srcImage");
    const TkRoutines *tk = tk_routines(bound(binding), interp);
    if (tk == nullptr) return TCL_ERROR;
    Tk_PhotoHandle photo = tk->find_photo(interp, argv[1]);
    if (photo == nullptr) return tcl_error(tcl, interp, "destination photo must exist");
    const ImageRecord *image = image_from_text(argv[2]);
    if (image == nullptr) return tcl_error(tcl, interp, "bad name");
    if (image->block == nullptr) return tcl_error(tcl, interp, "bad display memory");
    Tk_PhotoImageBlock block;
    if (!describe_pixels(*image, block)) return tcl_error(tcl, interp, "Bad mode");
    block.pixelPtr = reinterpret_cast<unsigned char *>(image->block);
    block.width = image->width;
    block.height = image->height;
    block.pitch = image->stride;

    if (tk->legacy_put_block == 0) {
        // A refusal (e.g. no memory for a photo that size) leaves Tk's reason in the result.
        const int code = tk->put_block(interp, photo, &block, 0, 0, block.width, block.height, TK_PHOTO_COMPOSITE_SET);
        if (code != TCL_OK) return TCL_ERROR;
    } else {
        tk->put_block_legacy(photo, &block, 0, 0, block.width, block.height, TK_PHOTO_COMPOSITE_SET);
        if (mode_is(*image, "RGBA")) tk->set_size_legacy(photo, block.width, block.height);
    }
    return TCL_OK;
}

int photo_get_command(ClientData binding, Tcl_Interp *interp, int argc, const char *argv[]) {
    const TclRoutines &tcl = bound(binding).routines.tcl;
    if (argc != 3) return usage_error(tcl, interp, argv[0], " srcPhoto destImage");
    const TkRoutines *tk = tk_routines(bound(binding), interp);
    if (tk == nullptr) return TCL_ERROR;
    Tk_PhotoHandle photo = tk->find_photo(interp, argv[1]);
    if (photo == nullptr) return tcl_error(tcl, interp, "source photo must exist");
    const ImageRecord *image = image_from_text(argv[2]);
    if (image == nullptr) return tcl_error(tcl, interp, "bad name");
    Tk_PhotoImageBlock block;
    tk->photo_get_image(photo, &block);
    if (!rows_hold(*image, block)) return tcl_error(tcl, interp, "destination image is too small");

    // Each byte keeps its position in the row; bytes of a row that no
    // channel offset names are left as they are. Tk's own blocks name every
    // byte of a pixel, and then a row is one plain copy.
    const int channels = copied_channels(block);
    const std::size_t whole_row = names_every_byte(block) ? row_extent(block) : 0;
    for (int y = 0; y < block.height && block.pixelSize > 0; ++y) {
        auto *destination = reinterpret_cast<unsigned char *>(image->row32[y]);
        const unsigned char *source = block.pixelPtr + static_cast<long long>(y) * block.pitch;
        if (whole_row != 0) {
            std::memcpy(destination, source, whole_row);
            continue;
        }
        for (int x = 0; x < block.pitch; x += block.pixelSize) {
            for (int z = 0; z < channels; ++z) destination[x + block.offset[z]] = source[x + block.offset[z]];
        }
    }
    return TCL_OK;
}

void register_photo_commands(Tcl_Interp *interp, InterpreterBinding &binding) {
    ClientData data = &binding;
    binding.routines.tcl.create_command(interp, "PyPixtraPhoto", photo_put_command, data, nullptr);
    binding.routines.tcl.create_command(interp, "PyPixtraPhotoGet", photo_get_command, data, nullptr);
}

}  // namespace pixtra
