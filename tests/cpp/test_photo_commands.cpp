// Both Tcl commands, their registration and the keeping of bindings, over a
// routine table of fakes that record how they were called.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "case_id.h"
#include "discovery.h"
#include "image_record.h"
#include "photo_commands.h"

namespace pixtra {
namespace {

// Only the addresses of these three are used, as handles that nothing looks behind. Being distinct
// objects, they make an argument passed in the wrong place fail a comparison.
int interp_token, window_token, photo_token;
Tcl_Interp *const fake_interp = reinterpret_cast<Tcl_Interp *>(&interp_token);
Tk_Window const fake_window = reinterpret_cast<Tk_Window>(&window_token);
Tk_PhotoHandle const fake_photo = reinterpret_cast<Tk_PhotoHandle>(&photo_token);

// One call of either put routine. `block` is a copy made during the call, so it can be examined
// after the command has returned; its `pixelPtr` still leads to the caller's pixels. The legacy
// form takes no interpreter, and `interp` is then null.
struct PutCall {
    std::string form;  // "interp" or "legacy"
    Tcl_Interp *interp;
    Tk_PhotoHandle photo;
    Tk_PhotoImageBlock block;
    int x, y, width, height, rule;
};

struct CreatedCommand {
    Tcl_Interp *interp;
    std::string name;
    Tcl_CmdProc *procedure;
    ClientData client_data;
    Tcl_CmdDeleteProc *delete_procedure;
};

// What the fakes saw and how they answer: the photo the get command is
// shown, whether Tk has gone and the reason it leaves, the put's result,
// and for an interpreter bound without Tk, whether Tk has been loaded into
// it since (the stub table its package names).
struct Recorded {
    // Stands for the interpreter's result text: most fakes append to it, a failed package query
    // replaces it, and restoring a saved state puts the old text back.
    std::string result;
    std::vector<std::string> calls;  // routine names, in call order
    std::vector<PutCall> puts;
    std::vector<std::vector<int>> set_sizes;  // width, height
    std::vector<CreatedCommand> created;
    // Handed out as it stands by the fake Tk_PhotoGetImage; a test must keep the bytes behind
    // `pixelPtr` alive until its command has returned.
    Tk_PhotoImageBlock photo_block;
    bool tk_gone;
    std::string tk_gone_reason;
    int put_block_code;
    std::string put_block_reason;
    // Null means that no Tk has been loaded; otherwise the address that the package query hands
    // back as the stub table.
    const void *tk_loaded_since;
    // Used as a stack: saving pushes the result text, restoring pops it.
    std::vector<std::string> saved;
} seen;

Tcl_Command fake_create_command(Tcl_Interp *interp, const char *name, Tcl_CmdProc *procedure,
                                ClientData client_data, Tcl_CmdDeleteProc *delete_procedure) {
    seen.calls.push_back("Tcl_CreateCommand");
    seen.created.push_back({interp, name, procedure, client_data, delete_procedure});
    return nullptr;
}

void fake_append_result(Tcl_Interp *interp, ...) {
    EXPECT_EQ(interp, fake_interp);
    seen.calls.push_back("Tcl_AppendResult");
    // The texts have no count: the loop reads on until a null pointer, which the caller must
    // therefore pass last.
    va_list texts;
    va_start(texts, interp);
    while (const char *text = va_arg(texts, const char *)) seen.result += text;
    va_end(texts);
}

const char *fake_pkg_present(Tcl_Interp *interp, const char *name, const char *, int, void *client_data) {
    EXPECT_EQ(interp, fake_interp);
    EXPECT_STREQ(name, "Tk");
    seen.calls.push_back("Tcl_PkgPresentEx");
    if (seen.tk_loaded_since == nullptr) {
        // Replaces the result instead of appending to it, so a command that failed to restore the
        // saved state would leave this text in front of its own reason.
        seen.result = "package Tk is not present";
        return nullptr;
    }
    *static_cast<const void **>(client_data) = seen.tk_loaded_since;
    return "9.0.1";
}

Tcl_InterpState fake_save_interp_state(Tcl_Interp *interp, int) {
    EXPECT_EQ(interp, fake_interp);
    seen.calls.push_back("Tcl_SaveInterpState");
    // The handle returned is merely the address of the saved text and is never read through.
    // Restoring takes the top of the stack whatever handle it is given, so saves and restores have
    // to pair up, last in, first out.
    seen.saved.push_back(seen.result);
    return reinterpret_cast<Tcl_InterpState>(&seen.saved.back());
}

int fake_restore_interp_state(Tcl_Interp *interp, Tcl_InterpState) {
    EXPECT_EQ(interp, fake_interp);
    seen.calls.push_back("Tcl_RestoreInterpState");
    seen.result = seen.saved.back();
    seen.saved.pop_back();
    return TCL_OK;
}

Tk_Window fake_main_window(Tcl_Interp *interp) {
    EXPECT_EQ(interp, fake_interp);
    seen.calls.push_back("Tk_MainWindow");
    // With Tk present the result stays untouched; when it is gone, the reason goes into the result
    // and null is the answer, which is all the command has to go by.
    if (!seen.tk_gone) return fake_window;
    seen.result += seen.tk_gone_reason;
    return nullptr;
}

Tk_PhotoHandle fake_find_photo(Tcl_Interp *interp, const char *name) {
    EXPECT_EQ(interp, fake_interp);
    seen.calls.push_back("Tk_FindPhoto");
    // Just one photo exists, under the name "photo"; any other name gives null and leaves the
    // result as it was.
    return std::strcmp(name, "photo") == 0 ? fake_photo : nullptr;
}

int fake_photo_get_image(Tk_PhotoHandle photo, Tk_PhotoImageBlock *block) {
    EXPECT_EQ(photo, fake_photo);
    seen.calls.push_back("Tk_PhotoGetImage");
    *block = seen.photo_block;
    return 1;
}

int fake_put_block(Tcl_Interp *interp, Tk_PhotoHandle photo, Tk_PhotoImageBlock *block, int x, int y,
                   int width, int height, int rule) {
    // Both put forms log the same routine name, since they stand for one Tk routine with two
    // signatures; `form` in the recorded call tells them apart.
    seen.calls.push_back("Tk_PhotoPutBlock");
    seen.puts.push_back({"interp", interp, photo, *block, x, y, width, height, rule});
    // The reason is empty and the code 0, which is TCL_OK, unless a test sets them.
    seen.result += seen.put_block_reason;
    return seen.put_block_code;
}

// This form returns nothing, so a refusal by Tk cannot be reported through it.
void fake_put_block_legacy(Tk_PhotoHandle photo, Tk_PhotoImageBlock *block, int x, int y, int width,
                           int height, int rule) {
    seen.calls.push_back("Tk_PhotoPutBlock");
    seen.puts.push_back({"legacy", nullptr, photo, *block, x, y, width, height, rule});
}

void fake_set_size_legacy(Tk_PhotoHandle photo, int width, int height) {
    EXPECT_EQ(photo, fake_photo);
    seen.calls.push_back("Tk_PhotoSetSize");
    seen.set_sizes.push_back({width, height});
}

// The module seam the commands find a Tk loaded since tkinit through: one
// fake Tk library, whose image holds `tk_stub_table`, exporting the fakes.
const int tk_stub_table = 9;
int tk_library_token;
const ModuleHandle fake_tk_library = &tk_library_token;

// Lists no modules at all, so the fake Tk library can be reached only by asking which module holds
// the stub table.
std::vector<ModuleHandle> no_modules() { return {}; }

// Exports the put routine in the form with an interpreter. Names not listed, Tk_PhotoSetSize among
// them, give null, as a missing export would.
RoutineAddress fake_tk_export(ModuleHandle module, const char *name) {
    EXPECT_EQ(module, fake_tk_library);
    const std::string routine = name;
    if (routine == "Tk_PhotoPutBlock") return reinterpret_cast<RoutineAddress>(fake_put_block);
    if (routine == "Tk_PhotoGetImage") return reinterpret_cast<RoutineAddress>(fake_photo_get_image);
    if (routine == "Tk_FindPhoto") return reinterpret_cast<RoutineAddress>(fake_find_photo);
    if (routine == "Tk_MainWindow") return reinterpret_cast<RoutineAddress>(fake_main_window);
    if (routine == "Tk_Interp") return reinterpret_cast<RoutineAddress>(fake_main_window);  // only asked for
    return nullptr;
}

ModuleHandle fake_module_holding(const void *address) {
    seen.calls.push_back("module_holding");
    // Any address but the stub table's lies in no module, which is how the refusal of an unknown
    // Tk is brought about.
    return address == &tk_stub_table ? fake_tk_library : nullptr;
}

// The commands read no memory through the seam.
const ModuleSeam fake_seam{no_modules, fake_tk_export, fake_module_holding, nullptr};

// A record with its own pixels: one block `stride` bytes a row, or each row
// on its own (block null). Pixels start as `fill`.
struct TestImage {
    std::vector<unsigned char> pixels;
    // Pointers into `pixels`, one for each row. The record points into this vector in turn, and
    // `handle` holds the record's address, so an image has to stay where it was built; hence the
    // deleted copy constructor.
    std::vector<int32_t *> rows;
    ImageRecord record{};
    std::string handle;

    TestImage(const char *mode, int width, int height, int stride, bool one_block = true,
              unsigned char fill = 0xEE)
        : pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), fill) {
        // Rows lie `stride` bytes apart in one allocation even when the record names no block, so
        // a write past the end of a row lands in the next one and shows in the pixel comparison.
        for (int y = 0; y < height; ++y) rows.push_back(reinterpret_cast<int32_t *>(pixels.data() + y * stride));
        std::snprintf(record.mode, sizeof record.mode, "%s", mode);
        record.width = width;
        record.height = height;
        // `row32` and `rows` are two views of the same row table; a test can null one and leave
        // the other.
        record.row32 = rows.data();
        record.rows = reinterpret_cast<char **>(rows.data());
        record.block = one_block ? reinterpret_cast<char *>(pixels.data()) : nullptr;
        record.stride = stride;
        // The commands take the image as the record's address written in decimal.
        handle = std::to_string(reinterpret_cast<std::intptr_t>(&record));
    }
    TestImage(const TestImage &) = delete;
};

// An interpreter's binding to fakes of its Tcl and Tk.
const InterpreterBinding bound_with_tk{{fake_create_command, fake_append_result, fake_pkg_present,
                                        fake_save_interp_state, fake_restore_interp_state, fake_main_window,
                                        fake_find_photo, fake_photo_get_image, fake_put_block, fake_put_block_legacy,
                                        fake_set_size_legacy, 0},
                                       &fake_seam};

// And of an interpreter that had no Tk when it was bound.
InterpreterBinding without_tk() {
    // Clears the six Tk routines of a copy. The Tcl routines and the seam stay, as the commands
    // need both to ask for a Tk loaded later.
    InterpreterBinding binding = bound_with_tk;
    RoutineTable &table = binding.routines;
    table.main_window = nullptr;
    table.find_photo = nullptr;
    table.photo_get_image = nullptr;
    table.put_block = nullptr;
    table.put_block_legacy = nullptr;
    table.set_size_legacy = nullptr;
    return binding;
}

// Each test starts from zeroed recordings and its own copy of the full binding, so it can clear
// routines or change the put form without touching the next test.
class PhotoCommands : public testing::Test {
protected:
    void SetUp() override {
        seen = Recorded{};
        binding = bound_with_tk;
    }

    int put(std::vector<const char *> argv) {
        // The binding goes in as the client data, the same way the registered commands receive it.
        return photo_put_command(&binding, fake_interp, static_cast<int>(argv.size()), argv.data());
    }
    int get(std::vector<const char *> argv) {
        return photo_get_command(&binding, fake_interp, static_cast<int>(argv.size()), argv.data());
    }

    InterpreterBinding binding;
};

// A photo's pixels: byte i of the block is i + 1 (mod 256), never the fill.
struct PhotoPixels {
    std::vector<unsigned char> bytes;
    // The values run from 1 to 255 and start again at 1, so none is 0. The photos in these tests
    // have at most 24 bytes, which keeps their values 1 to 24 well away from the 0xEE that images
    // are filled with.
    PhotoPixels(int height, int pitch) : bytes(static_cast<std::size_t>(height * pitch)) {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i % 255 + 1);
    }
};

// --- errors -----------------------------------------------------------------

struct ErrorCase {
    const char *id;
    bool get;  // PyPixtraPhotoGet, else PyPixtraPhoto
    // The argument count includes the command's own name, so a good call has three. "NO_BLOCK" and
    // "NO_ROWS" likewise stand for the handles of records lacking a block or the `row32` table.
    std::vector<const char *> argv;  // "IMAGE" stands for a good record's handle
    const char *result;
};

// GoogleTest finds this by the argument's type and prints the id for a failing case in place of
// the struct's raw bytes.
void PrintTo(const ErrorCase &c, std::ostream *out) { *out << c.id; }

class PhotoCommandErrors : public PhotoCommands, public testing::WithParamInterface<ErrorCase> {};

// Runs one wrong call and checks the whole result text, that nothing reached the photo, and that
// the good image keeps its fill.
TEST_P(PhotoCommandErrors, AppendTheirTextAndTouchNothing) {
    const ErrorCase &c = GetParam();
    TestImage image("RGBA", 2, 2, 8);
    TestImage no_block("RGBA", 2, 2, 8, false);
    TestImage no_rows("RGBA", 2, 2, 8);
    // Only `row32` is cleared; `rows`, the block and the size remain good, so the refusal can come
    // from nothing else.
    no_rows.record.row32 = nullptr;
    std::vector<const char *> argv;
    for (const char *arg : c.argv) {
        const std::string text = arg;
        // The fallback passes `arg`, not `text`: `text` dies at the end of each turn of the loop,
        // whereas the images and the case outlive the call.
        argv.push_back(text == "IMAGE" ? image.handle.c_str()
                       : text == "NO_BLOCK" ? no_block.handle.c_str()
                       : text == "NO_ROWS" ? no_rows.handle.c_str()
                       : arg);
    }
    PhotoPixels photo(2, 8);
    // A good 2 x 2 photo, so that a get which wrongly went ahead would overwrite the image and be
    // caught below.
    seen.photo_block = {photo.bytes.data(), 2, 2, 8, 4, {0, 1, 2, 3}};
    EXPECT_EQ(c.get ? get(argv) : put(argv), TCL_ERROR);
    EXPECT_EQ(seen.result, c.result);
    EXPECT_TRUE(seen.puts.empty());
    EXPECT_TRUE(seen.set_sizes.empty());
    EXPECT_EQ(image.pixels, std::vector<unsigned char>(16, 0xEE));
}

// The cases with two faults fix the order of the checks: an unknown photo is reported before a bad
// image name. The usage text starts with the name the command was invoked by, hence "show" in one
// of them. Zero is refused as a handle just as letters are.
INSTANTIATE_TEST_SUITE_P(
    Table, PhotoCommandErrors,
    testing::Values(
        ErrorCase{"put_one_argument", false, {"PyPixtraPhoto"}, "usage: PyPixtraPhoto destPhoto srcImage"},
        ErrorCase{"put_two_arguments", false, {"PyPixtraPhoto", "photo"}, "usage: PyPixtraPhoto destPhoto srcImage"},
        ErrorCase{"put_four_arguments_named_as_invoked", false, {"show", "photo", "IMAGE", "x"},
                  "usage: show destPhoto srcImage"},
        ErrorCase{"put_no_photo_before_bad_name", false, {"PyPixtraPhoto", "nophoto", "abc"},
                  "destination photo must exist"},
        ErrorCase{"put_handle_zero", false, {"PyPixtraPhoto", "photo", "0"}, "bad name"},
        ErrorCase{"put_handle_letters", false, {"PyPixtraPhoto", "photo", "x42"}, "bad name"},
        ErrorCase{"put_no_block", false, {"PyPixtraPhoto", "photo", "NO_BLOCK"}, "bad display memory"},
        ErrorCase{"get_one_argument", true, {"PyPixtraPhotoGet"}, "usage: PyPixtraPhotoGet srcPhoto destImage"},
        ErrorCase{"get_four_arguments", true, {"PyPixtraPhotoGet", "photo", "IMAGE", "IMAGE"},
                  "usage: PyPixtraPhotoGet srcPhoto destImage"},
        ErrorCase{"get_no_photo_before_bad_name", true, {"PyPixtraPhotoGet", "nophoto", "0"},
                  "source photo must exist"},
        ErrorCase{"get_handle_zero", true, {"PyPixtraPhotoGet", "photo", "0"}, "bad name"},
        ErrorCase{"get_no_row32_rows", true, {"PyPixtraPhotoGet", "photo", "NO_ROWS"},
                  "destination image is too small"}),
    case_id<ErrorCase>);

// Without Tk (destroyed, or a Tcl-only interpreter) neither command may reach
// Tk's photo routines. An interpreter bound with its Tk gets Tk's own reason,
// kept as Tk left it; one bound without Tk (a Tcl-only interpreter) is asked
// whether Tk has been loaded since, and gets Tk's usual reason when not,
// with the interpreter's answer to that question put back first.
struct NoTkCase {
    const char *id;
    bool get;
    bool bound_with_tk;
    const char *tk_reason;  // what Tk_MainWindow leaves
    const char *result;
    // Compared in full and in order, so a call too many fails a case as much as one missing.
    std::vector<std::string> calls;  // every Tcl and Tk routine called
};

void PrintTo(const NoTkCase &c, std::ostream *out) { *out << c.id; }

class WithoutTk : public PhotoCommands, public testing::WithParamInterface<NoTkCase> {};

TEST_P(WithoutTk, FailWithTksReasonBeforeFindingThePhoto) {
    const NoTkCase &c = GetParam();
    // In these cases the table has no `main_window` at all, so the `tk_gone` set below is never
    // consulted; what counts is that `tk_loaded_since` stays null.
    if (!c.bound_with_tk) binding = without_tk();
    seen.tk_gone = true;
    seen.tk_gone_reason = c.tk_reason;
    PhotoPixels photo(2, 8);
    seen.photo_block = {photo.bytes.data(), 2, 2, 8, 4, {0, 1, 2, 3}};
    // Photo name, handle and sizes are all good, which leaves the absent Tk as the one cause of
    // failure.
    TestImage image("RGBA", 2, 2, 8);
    const int code = c.get ? get({"PyPixtraPhotoGet", "photo", image.handle.c_str()})
                           : put({"PyPixtraPhoto", "photo", image.handle.c_str()});
    EXPECT_EQ(code, TCL_ERROR);
    EXPECT_EQ(seen.result, c.result);
    // None of the expected lists holds Tk_FindPhoto, so this shows that the command stopped before
    // looking for the photo.
    EXPECT_EQ(seen.calls, c.calls);
    EXPECT_TRUE(seen.puts.empty());
    EXPECT_EQ(image.pixels, std::vector<unsigned char>(16, 0xEE));
}

// The restore has to come before the append: the failed query has left "package Tk is not present"
// in the result, and without the restore the reason would be added after that text.
const std::vector<std::string> asked_about_tk = {"Tcl_SaveInterpState", "Tcl_PkgPresentEx", "Tcl_RestoreInterpState",
                                                 "Tcl_AppendResult"};

INSTANTIATE_TEST_SUITE_P(
    Table, WithoutTk,
    testing::Values(NoTkCase{"put_tk_destroyed", false, true, "this isn't a Tk application",
                             "this isn't a Tk application", {"Tk_MainWindow"}},
                    NoTkCase{"get_tk_destroyed", true, true, "this isn't a Tk application",
                             "this isn't a Tk application", {"Tk_MainWindow"}},
                    NoTkCase{"put_other_reason_kept_alone", false, true, "no Tk here", "no Tk here",
                             {"Tk_MainWindow"}},
                    NoTkCase{"put_tcl_only", false, false, "", "this isn't a Tk application", asked_about_tk},
                    NoTkCase{"get_tcl_only", true, false, "", "this isn't a Tk application", asked_about_tk}),
    case_id<NoTkCase>);

// Tk loaded into an interpreter after it was bound without Tk: the commands
// find that Tk through the seam, for this call, and use it.
TEST_F(PhotoCommands, TkLoadedSinceBindingIsFoundAndUsed) {
    // The table starts without a single Tk routine, so each Tk call seen below must have been
    // found through the seam.
    binding = without_tk();
    seen.tk_loaded_since = &tk_stub_table;
    TestImage image("RGBA", 3, 2, 12);
    EXPECT_EQ(put({"PyPixtraPhoto", "photo", image.handle.c_str()}), TCL_OK);
    // Still empty after a successful put, though the package query ran: the state saved before it
    // was put back.
    EXPECT_EQ(seen.result, "");
    // The order shows the path: ask the interpreter for its Tk, find the module holding that stub
    // table, and only then go on as a command bound with Tk would.
    EXPECT_EQ(seen.calls, std::vector<std::string>({"Tcl_SaveInterpState", "Tcl_PkgPresentEx",
                                                    "Tcl_RestoreInterpState", "module_holding", "Tk_MainWindow",
                                                    "Tk_FindPhoto", "Tk_PhotoPutBlock"}));
    ASSERT_EQ(seen.puts.size(), 1u);
    EXPECT_EQ(seen.puts[0].form, "interp");
    EXPECT_FALSE(has_tk(binding.routines)) << "the binding itself is not changed";
}

TEST_F(PhotoCommands, TkLoadedSinceBindingInNoModuleIsRefused) {
    binding = without_tk();
    // A distinct object, so its address cannot equal that of `tk_stub_table`, and the fake seam
    // finds no module for it.
    static const int elsewhere = 0;
    seen.tk_loaded_since = &elsewhere;
    TestImage image("RGBA", 3, 2, 12);
    EXPECT_EQ(get({"PyPixtraPhotoGet", "photo", image.handle.c_str()}), TCL_ERROR);
    EXPECT_EQ(seen.result,
              "the stub table of the interpreter's Tk package lies in no loaded module: its Tk library is unknown");
    // The refusal must come before any photo is looked up, not just end in an error.
    EXPECT_TRUE(std::find(seen.calls.begin(), seen.calls.end(), "Tk_FindPhoto") == seen.calls.end());
}

// --- put: modes and call forms ------------------------------------------------

TEST_F(PhotoCommands, PutThatTkRefusesFailsWithTksReason) {
    // The fake both returns this code and appends the reason; the command must pass on the code
    // and add no text of its own.
    seen.put_block_code = TCL_ERROR;
    seen.put_block_reason = "not enough free memory for image buffer";
    TestImage image("RGBA", 3, 2, 12);
    EXPECT_EQ(put({"PyPixtraPhoto", "photo", image.handle.c_str()}), TCL_ERROR);
    EXPECT_EQ(seen.result, "not enough free memory for image buffer");
    // One attempt only: a refused put is not tried again.
    EXPECT_EQ(seen.puts.size(), 1u);
}

struct ModeCase {
    const char *mode;
    int pixel_size;  // 0: refused with "Bad mode"
    // Where the alpha byte lies in a pixel; 0 for the modes that are shown without one.
    int alpha_offset;
};

void PrintTo(const ModeCase &c, std::ostream *out) { *out << '"' << c.mode << '"'; }

// Test names may hold only letters, digits and underscores, so "RGBA;16" becomes "RGBA_16", and
// the empty mode needs a word of its own. The cast matters because `isalnum` is undefined for
// negative values, which a plain char can have.
std::string mode_id(const testing::TestParamInfo<ModeCase> &info) {
    std::string id = info.param.mode[0] ? "" : "empty";
    for (const char *c = info.param.mode; *c; ++c) id += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return id;
}

class PutModes : public PhotoCommands, public testing::WithParamInterface<ModeCase> {};

TEST_P(PutModes, DescribeTheRecordsOwnBlock) {
    const ModeCase &c = GetParam();
    // A stride of 20 is more than the 3 x 4 = 12 bytes a row needs, so a pitch worked out from the
    // width would not pass for the record's own stride.
    TestImage image(c.mode, 3, 2, 20);
    const int code = put({"PyPixtraPhoto", "photo", image.handle.c_str()});
    // A refused mode has to fail before the put, so there is no recorded call to examine.
    if (c.pixel_size == 0) {
        EXPECT_EQ(code, TCL_ERROR);
        EXPECT_EQ(seen.result, "Bad mode");
        EXPECT_TRUE(seen.puts.empty());
        return;
    }
    EXPECT_EQ(code, TCL_OK);
    EXPECT_EQ(seen.result, "");
    ASSERT_EQ(seen.puts.size(), 1u);
    const PutCall &call = seen.puts[0];
    EXPECT_EQ(call.form, "interp");
    EXPECT_EQ(call.interp, fake_interp);
    EXPECT_EQ(call.photo, fake_photo);
    // The same address, not equal bytes: the block must describe the record's memory without
    // copying it.
    EXPECT_EQ(call.block.pixelPtr, image.pixels.data());
    EXPECT_EQ(call.block.width, 3);
    EXPECT_EQ(call.block.height, 2);
    EXPECT_EQ(call.block.pitch, 20);
    EXPECT_EQ(call.block.pixelSize, c.pixel_size);
    // Four-byte modes name bytes 0, 1 and 2 as red, green and blue; one-byte modes name byte 0 for
    // all three, which gives grey.
    const bool rgb = c.pixel_size == 4;
    EXPECT_EQ(call.block.offset[0], 0);
    EXPECT_EQ(call.block.offset[1], rgb ? 1 : 0);
    EXPECT_EQ(call.block.offset[2], rgb ? 2 : 0);
    EXPECT_EQ(call.block.offset[3], c.alpha_offset);
    EXPECT_EQ(std::vector<int>({call.x, call.y, call.width, call.height, call.rule}),
              std::vector<int>({0, 0, 3, 2, TK_PHOTO_COMPOSITE_SET}));
    EXPECT_TRUE(seen.set_sizes.empty());
}

// The one-byte modes have to match exactly, as "1;I" and "LA" are refused. "RGBA;16" and "RGB;L"
// pass as four-byte modes but get no alpha; just "RGBA" itself does. Case counts as well: "rgb" is
// refused, and "RGBa" gets no alpha.
INSTANTIATE_TEST_SUITE_P(Table, PutModes,
                         testing::Values(ModeCase{"1", 1, 0}, ModeCase{"L", 1, 0}, ModeCase{"RGB", 4, 0},
                                         ModeCase{"RGBA", 4, 3}, ModeCase{"RGBX", 4, 0}, ModeCase{"RGBa", 4, 0},
                                         ModeCase{"RGBA;16", 4, 0}, ModeCase{"RGB;L", 4, 0},
                                         ModeCase{"I", 0, 0}, ModeCase{"F", 0, 0}, ModeCase{"LA", 0, 0},
                                         ModeCase{"1;I", 0, 0}, ModeCase{"RG", 0, 0}, ModeCase{"rgb", 0, 0},
                                         ModeCase{"", 0, 0}),
                         mode_id);

struct LegacyCase {
    const char *mode;
    std::vector<std::string> calls;
};

void PrintTo(const LegacyCase &c, std::ostream *out) { *out << c.mode; }

class LegacyPut : public PhotoCommands, public testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyPut, SetsTheSizeAfterwardsForRgbaOnly) {
    // This flag picks the put form. Clearing the other pointer makes a wrong choice crash instead
    // of passing unnoticed.
    binding.routines.legacy_put_block = 1;
    binding.routines.put_block = nullptr;  // must not be called in this form
    TestImage image(GetParam().mode, 5, 3, 20);
    EXPECT_EQ(put({"PyPixtraPhoto", "photo", image.handle.c_str()}), TCL_OK);
    // The full list shows both whether the size is set and that it is set after the put.
    EXPECT_EQ(seen.calls, GetParam().calls);
    ASSERT_EQ(seen.puts.size(), 1u);
    EXPECT_EQ(seen.puts[0].form, "legacy");
    EXPECT_EQ(seen.puts[0].photo, fake_photo);
    EXPECT_EQ(seen.puts[0].block.pixelPtr, image.pixels.data());
    EXPECT_EQ(std::vector<int>({seen.puts[0].x, seen.puts[0].y, seen.puts[0].width, seen.puts[0].height,
                                seen.puts[0].rule}),
              std::vector<int>({0, 0, 5, 3, TK_PHOTO_COMPOSITE_SET}));
    // Whether a size call was made at all is settled by the list above; here its numbers are
    // checked if there was one.
    if (!seen.set_sizes.empty()) {
        EXPECT_EQ(seen.set_sizes[0], std::vector<int>({5, 3}));
    }
}

// The mode serves directly as the test's name, so a mode added here must consist of letters and
// digits; others need `mode_id`.
INSTANTIATE_TEST_SUITE_P(
    Table, LegacyPut,
    testing::Values(
        LegacyCase{"RGBA", {"Tk_MainWindow", "Tk_FindPhoto", "Tk_PhotoPutBlock", "Tk_PhotoSetSize"}},
        LegacyCase{"RGB", {"Tk_MainWindow", "Tk_FindPhoto", "Tk_PhotoPutBlock"}},
        LegacyCase{"L", {"Tk_MainWindow", "Tk_FindPhoto", "Tk_PhotoPutBlock"}}),
    [](const testing::TestParamInfo<LegacyCase> &param_info) { return std::string(param_info.param.mode); });

// --- get: copying and the size check -----------------------------------------

struct GetCase {
    const char *id;
    // In order: pixels, width, height, pitch, pixel size and the four channel offsets.
    Tk_PhotoImageBlock block;  // pixelPtr filled in by the test
    int image_width, image_height;
    // True when the image has at least the photo's number of rows and its rows, at 4 bytes a
    // pixel, are no shorter than the photo's pitch.
    bool fits;
};

void PrintTo(const GetCase &c, std::ostream *out) { *out << c.id; }

class GetCopies : public PhotoCommands, public testing::WithParamInterface<GetCase> {};

// Each destination byte that a channel offset names gets the photo's byte at
// the same place in its row; every other byte, and every byte of a record
// that is too small, keeps its fill.
TEST_P(GetCopies, CopyEachNamedByteInPlaceOrNothing) {
    const GetCase &c = GetParam();
    PhotoPixels photo(c.block.height, c.block.pitch);
    seen.photo_block = c.block;
    seen.photo_block.pixelPtr = photo.bytes.data();
    const int row_bytes = c.image_width * 4;
    // Without a block the command has only the row pointers to write through.
    TestImage image("RGBA", c.image_width, c.image_height, row_bytes, /*one_block=*/false);

    const int code = get({"PyPixtraPhotoGet", "photo", image.handle.c_str()});
    std::vector<unsigned char> expected(image.pixels.size(), 0xEE);
    if (c.fits) {
        // Walks the full pitch in steps of the pixel size, not just the photo's width, so padding
        // is expected to be copied too: 2 pixels at a pitch of 12 give 12 bytes a row. With a
        // pitch of 0 the loop does nothing, and the image keeps its fill.
        for (int y = 0; y < c.block.height; ++y)
            for (int x = 0; x < c.block.pitch; x += c.block.pixelSize)
                for (int z = 0; z < c.block.pixelSize; ++z) {
                    // The offset selects the same byte in source and destination, so offsets {2,
                    // 1, 0, 3} copy the same bytes as {0, 1, 2, 3} and swap no channels. With {0,
                    // 1, 2, 0} byte 0 is copied twice and byte 3 keeps its fill.
                    const int at = x + c.block.offset[z];
                    expected[static_cast<std::size_t>(y * row_bytes + at)] = photo.bytes[static_cast<std::size_t>(y * c.block.pitch + at)];
                }
        EXPECT_EQ(code, TCL_OK);
        EXPECT_EQ(seen.result, "");
    } else {
        EXPECT_EQ(code, TCL_ERROR);
        EXPECT_EQ(seen.result, "destination image is too small");
    }
    // Compares the whole image, so rows below the photo and bytes to its right are covered, as is
    // an image that was refused.
    EXPECT_EQ(image.pixels, expected);
}

// The fit is judged by pitch, not by width: a photo 2 pixels wide with a pitch of 12 is too big
// for an image 2 pixels wide, whose rows have 2 x 4 = 8 bytes, but fits one 3 pixels wide.
INSTANTIATE_TEST_SUITE_P(
    Table, GetCopies,
    testing::Values(
        // Tk 8.6 gives pitch = width x 4 and offsets 0..3.
        GetCase{"exact_fit", {nullptr, 3, 2, 12, 4, {0, 1, 2, 3}}, 3, 2, true},
        GetCase{"larger_record", {nullptr, 3, 2, 12, 4, {0, 1, 2, 3}}, 5, 4, true},
        GetCase{"channels_in_another_order", {nullptr, 3, 2, 12, 4, {2, 1, 0, 3}}, 3, 2, true},
        GetCase{"unnamed_byte_left_alone", {nullptr, 3, 2, 12, 4, {0, 1, 2, 0}}, 3, 2, true},
        GetCase{"three_byte_pixels", {nullptr, 4, 2, 12, 3, {0, 1, 2, 2}}, 3, 2, true},
        GetCase{"padded_photo_rows_are_copied_whole", {nullptr, 2, 2, 12, 4, {0, 1, 2, 3}}, 3, 2, true},
        GetCase{"zero_pitch_copies_nothing", {nullptr, 2, 2, 0, 4, {0, 1, 2, 3}}, 2, 2, true},
        GetCase{"empty_photo_into_empty_record", {nullptr, 0, 0, 0, 4, {0, 1, 2, 3}}, 0, 0, true},
        GetCase{"fewer_rows", {nullptr, 3, 2, 12, 4, {0, 1, 2, 3}}, 3, 1, false},
        GetCase{"narrower_rows", {nullptr, 3, 2, 12, 4, {0, 1, 2, 3}}, 2, 2, false},
        GetCase{"rows_shorter_than_padded_photo_rows", {nullptr, 2, 2, 12, 4, {0, 1, 2, 3}}, 2, 2, false},
        GetCase{"empty_record", {nullptr, 1, 1, 4, 4, {0, 1, 2, 3}}, 0, 0, false}),
    case_id<GetCase>);

TEST_F(PhotoCommands, GetReadsOnlyTheRow32Rows) {
    // A record whose other fields say nothing useful: mode "L", no block.
    PhotoPixels photo(2, 8);
    seen.photo_block = {photo.bytes.data(), 2, 2, 8, 4, {0, 1, 2, 3}};
    TestImage image("L", 2, 2, 8, /*one_block=*/false);
    EXPECT_EQ(get({"PyPixtraPhotoGet", "photo", image.handle.c_str()}), TCL_OK);
    // Image rows and photo rows are both 8 bytes, so the two buffers must match byte for byte.
    EXPECT_EQ(image.pixels, photo.bytes);
}

// A copy loop that advances by the pixel size would never end on 0, so returning at all is half of
// what is tested. Pitch and height are not 0 here, so they cannot be what stops it.
TEST_F(PhotoCommands, GetWithPixelSizeZeroCopiesNothingAndReturns) {
    PhotoPixels photo(2, 8);
    seen.photo_block = {photo.bytes.data(), 2, 2, 8, 0, {0, 1, 2, 3}};
    TestImage image("RGBA", 2, 2, 8);
    EXPECT_EQ(get({"PyPixtraPhotoGet", "photo", image.handle.c_str()}), TCL_OK);
    EXPECT_EQ(image.pixels, std::vector<unsigned char>(16, 0xEE));
}

// --- registration -------------------------------------------------------------

TEST_F(PhotoCommands, RegistrationAddsBothCommandsEachTimeWithTheBinding) {
    // Registered twice on purpose: the second call must create both commands again and not take
    // them as already there.
    register_photo_commands(fake_interp, binding);
    register_photo_commands(fake_interp, binding);
    ASSERT_EQ(seen.created.size(), 4u);
    for (std::size_t i = 0; i < seen.created.size(); ++i) {
        const CreatedCommand &command = seen.created[i];
        EXPECT_EQ(command.interp, fake_interp);
        EXPECT_EQ(command.name, i % 2 == 0 ? "PyPixtraPhoto" : "PyPixtraPhotoGet");
        EXPECT_EQ(command.procedure, i % 2 == 0 ? &photo_put_command : &photo_get_command);
        // The commands get the address of the caller's binding, not a copy, and no delete
        // procedure to release it, so the binding has to outlive the commands.
        EXPECT_EQ(command.client_data, &binding);
        EXPECT_EQ(command.delete_procedure, nullptr);
    }
}

// --- keeping bindings ----------------------------------------------------------

TEST(KeepBinding, KeepsOneCopyOfEachDistinctBindingUntilFull) {
    // Fills a store to its capacity and checks that equal bindings share one entry, that a new one
    // is refused once the store is full, and that pointers given out earlier stay good.
    BindingStore store{};
    const InterpreterBinding with = bound_with_tk;
    const InterpreterBinding without = without_tk();
    const InterpreterBinding *kept_with = keep_binding(store, with);
    ASSERT_NE(kept_with, nullptr);
    // The store must hand out its own copy, as the caller's binding may be short-lived.
    EXPECT_NE(kept_with, &with);
    EXPECT_EQ(*kept_with, with);
    // Found by value, so asking again gives the same pointer and uses no further place; the count
    // below is 2 after three calls.
    EXPECT_EQ(keep_binding(store, with), kept_with);
    const InterpreterBinding *kept_without = keep_binding(store, without);
    ASSERT_NE(kept_without, nullptr);
    EXPECT_NE(kept_without, kept_with);
    EXPECT_EQ(*kept_without, without);
    EXPECT_EQ(store.count, 2);

    std::vector<const InterpreterBinding *> kept = {kept_with, kept_without};
    // Two places are taken, so this fills the rest. Values from 2 upwards differ from each other
    // and from the 0 in the two already kept.
    for (int i = 2; i < BindingStore::capacity; ++i) {
        InterpreterBinding other = without;
        other.routines.legacy_put_block = i;  // any difference makes another pair
        kept.push_back(keep_binding(store, other));
        ASSERT_NE(kept.back(), nullptr);
    }
    InterpreterBinding one_too_many = without;
    // No kept binding has -1, so this one is new and needs a place that the full store does not
    // have.
    one_too_many.routines.legacy_put_block = -1;
    EXPECT_EQ(keep_binding(store, one_too_many), nullptr);
    // Those kept stay where they are, unchanged, and are still found.
    EXPECT_EQ(keep_binding(store, with), kept_with);
    // Reading through the early pointer shows that later additions neither moved nor overwrote the
    // entry, which matters because registered commands hold such pointers.
    EXPECT_EQ(*kept_with, with);
    EXPECT_EQ(keep_binding(store, without), kept_without);
}

}  // namespace
}  // namespace pixtra
