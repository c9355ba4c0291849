// The Darwin platform layer, compiled here against fakes of the dyld, dlfcn
// and Mach calls it makes (darwin_api.h): a fake process of images with
// macOS's names, headers, exports and links, and fake readable memory. This
// shows the layer's logic on the fakes' model of those calls, not on macOS.
// The fakes are linked into this program only (hidden, so that the C
// library and the sanitizer runtime keep their own dlopen and dlsym).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "case_id.h"
#include "darwin_api.h"
#include "discovery.h"

namespace pixtra {
namespace {

// Mach-O file types of the header: the program, a library, a bundle (as
// Python's extension modules are built).
constexpr std::uint32_t program_file = darwin::executable_file;
constexpr std::uint32_t library_file = 0x6;
constexpr std::uint32_t bundle_file = 0x8;

struct FakeImage {
    std::string path;
    darwin::ImageHeader header;
    // What dlsym on a handle on this image alone answers (re-exports
    // included, at their own image's address).
    std::map<std::string, const void *> exports;
    // Images that dlsym also searches when the handle is not limited to this one.
    std::vector<const FakeImage *> links = {};
    // Routines of this test program that the image holds (binding calls them).
    std::vector<const void *> routines = {};
    // In dyld's list; false for one that dladdr still finds, being unloaded.
    bool listed = true;
    // Loaded with RTLD_LOCAL (as tkinter's libraries and ctypes' are): out of
    // reach of flat look-ups until a dlopen without RTLD_LOCAL unhides it.
    bool hidden = false;
    // The image's own bytes: its exports that are never called and its data.
    std::array<unsigned char, 64> bytes = {};

    const void *own_address(std::size_t slot) const { return &bytes.at(slot); }
};

struct FakeHandle {
    const FakeImage *image;
    bool image_alone;
    bool open;
};

struct Region {
    const void *start;
    std::size_t size;
    darwin::KernReturn failure;  // kern_success for readable memory
};

// The fake process, reset by each test.
std::deque<FakeImage> images;
std::deque<FakeHandle> handles;
std::vector<int> open_modes;
std::vector<Region> memory;
// The images a dlopen made globally visible.
std::vector<std::string> unhidden;

std::vector<FakeImage *> dyld_list() {
    std::vector<FakeImage *> listed;
    for (FakeImage &image : images)
        if (image.listed) listed.push_back(&image);
    return listed;
}

const FakeImage *image_holding(const void *address) {
    for (const FakeImage &image : images) {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        const auto start = reinterpret_cast<std::uintptr_t>(image.bytes.data());
        const bool in_bytes = at >= start && at - start < image.bytes.size();
        const bool routine = std::find(image.routines.begin(), image.routines.end(), address) != image.routines.end();
        if (in_bytes || routine || address == &image.header) return &image;
    }
    return nullptr;
}

}  // namespace

// The fakes of the calls, under their C names.
namespace darwin {
extern "C" {

std::uint32_t _dyld_image_count() { return static_cast<std::uint32_t>(dyld_list().size()); }

const char *_dyld_get_image_name(std::uint32_t index) {
    const auto listed = dyld_list();
    return index < listed.size() ? listed[index]->path.c_str() : nullptr;
}

const ImageHeader *_dyld_get_image_header(std::uint32_t index) {
    const auto listed = dyld_list();
    return index < listed.size() ? &listed[index]->header : nullptr;
}

// Only handles on loaded images, found by the path dyld lists (a null path
// is the program); the fake never loads anything. As dyld does, before it
// looks at RTLD_NOLOAD, it makes a hidden image globally visible when the
// mode lacks RTLD_LOCAL.
void *dlopen(const char *path, int mode) {
    open_modes.push_back(mode);
    for (FakeImage *image : dyld_list()) {
        const bool wanted = path == nullptr ? image->header.file_type == program_file : image->path == path;
        if (!wanted) continue;
        if (image->hidden && (mode & open_locally) == 0) {
            image->hidden = false;
            unhidden.push_back(image->path);
        }
        if ((mode & open_only_if_loaded) == 0) return nullptr;
        handles.push_back({image, (mode & search_image_alone) != 0, true});
        return &handles.back();
    }
    return nullptr;
}

void *dlsym(void *handle, const char *name) {
    const auto *opened = static_cast<FakeHandle *>(handle);
    std::vector<const FakeImage *> searched{opened->image};
    if (!opened->image_alone) searched.insert(searched.end(), opened->image->links.begin(), opened->image->links.end());
    for (const FakeImage *image : searched) {
        const auto found = image->exports.find(name);
        if (found != image->exports.end()) return const_cast<void *>(found->second);
    }
    return nullptr;
}

int dlclose(void *handle) {
    static_cast<FakeHandle *>(handle)->open = false;
    return 0;
}

int dladdr(const void *address, AddressInfo *info) {
    const FakeImage *image = image_holding(address);
    if (image == nullptr) return 0;
    *info = {image->path.c_str(), const_cast<ImageHeader *>(&image->header), nullptr, nullptr};
    return 1;
}

MachPort mach_task_self_ = 0x203;

// KERN_INVALID_ADDRESS for a range not wholly inside one region,
// KERN_INVALID_ARGUMENT for another task; nothing is written then.
KernReturn mach_vm_read_overwrite(MachPort task, std::uint64_t address, std::uint64_t size, std::uint64_t data,
                                  std::uint64_t *copied) {
    if (task != mach_task_self_) return 4;
    for (const Region &region : memory) {
        const auto start = reinterpret_cast<std::uintptr_t>(region.start);
        if (address < start || address - start > region.size || size > region.size - (address - start)) continue;
        if (region.failure != kern_success) return region.failure;
        std::memcpy(reinterpret_cast<void *>(data), reinterpret_cast<const void *>(address), size);
        *copied = size;
        return kern_success;
    }
    return 1;
}

}  // extern "C"
}  // namespace darwin

namespace {

// What Tcl_InitStubs reads of an interpreter, and after it the stub table of
// the Tk present in it (or null), which the fake Tcl_PkgPresentEx answers.
struct FakeInterp {
    Tcl_InterpHead head;
    const void *tk_stub_table;
};

// The routines binding calls, one set for each Tcl version, each counting
// its calls (which also keeps the versions' code apart).
template <int version>
struct CallableTcl {
    static inline int calls = 0;
    static const char *pkg_present(Tcl_Interp *interp, const char *name, const char *, int, void *client_data) {
        ++calls;
        if (std::strcmp(name, "Tcl") == 0) return version == 9 ? "9.0.1" : "8.6.13";
        const void *tk = reinterpret_cast<FakeInterp *>(interp)->tk_stub_table;
        if (tk == nullptr) return nullptr;
        *static_cast<const void **>(client_data) = tk;
        return version == 9 ? "9.0" : "8.6";
    }
    static Tcl_InterpState save_interp_state(Tcl_Interp *interp, int) {
        ++calls;
        return reinterpret_cast<Tcl_InterpState>(interp);
    }
    static int restore_interp_state(Tcl_Interp *, Tcl_InterpState) {
        ++calls;
        return TCL_OK;
    }
};

using Names = std::vector<std::string>;
const Names tcl_names{"Tcl_CreateCommand", "Tcl_AppendResult", "Tcl_PkgPresentEx", "Tcl_SaveInterpState",
                      "Tcl_RestoreInterpState", "fake_tcl_stub_table"};
const Names tk_names{"Tk_PhotoPutBlock", "Tk_PhotoGetImage", "Tk_FindPhoto", "Tk_MainWindow", "Tk_Interp",
                     "fake_tk_stub_table"};

Names joined(Names a, const Names &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

template <typename Routine>
const void *address_of(Routine entry) {
    return reinterpret_cast<const void *>(entry);
}

// A new image exporting `names`, each at an address of its own inside it;
// every image but the program loaded hidden.
FakeImage &add_image(const std::string &path, const Names &names, std::uint32_t file_type = library_file) {
    FakeImage &image = images.emplace_back(FakeImage{path, {0xfeedfacf, 0, 0, file_type}, {}});
    image.hidden = file_type != program_file;
    for (std::size_t slot = 0; slot < names.size(); ++slot) image.exports[names[slot]] = image.own_address(slot);
    return image;
}

// A Tcl whose binding routines are CallableTcl<version>'s, its stub table
// beginning with that version's magic, its bytes readable memory.
template <int version>
FakeImage &add_callable_tcl(const std::string &path) {
    FakeImage &tcl = add_image(path, tcl_names);
    const int magic = version == 9 ? tcl9_stub_magic : tcl8_stub_magic;
    std::memcpy(const_cast<void *>(tcl.exports.at("fake_tcl_stub_table")), &magic, sizeof magic);
    memory.push_back({tcl.bytes.data(), tcl.bytes.size(), darwin::kern_success});
    const std::map<std::string, const void *> callable{
        {"Tcl_PkgPresentEx", address_of(&CallableTcl<version>::pkg_present)},
        {"Tcl_SaveInterpState", address_of(&CallableTcl<version>::save_interp_state)},
        {"Tcl_RestoreInterpState", address_of(&CallableTcl<version>::restore_interp_state)}};
    for (const auto &[name, address] : callable) {
        tcl.exports[name] = address;
        tcl.routines.push_back(address);
    }
    CallableTcl<version>::calls = 0;
    return tcl;
}

const std::string python_program = "/Library/Frameworks/Python.framework/Versions/3.11/Resources/Python.app/"
                                   "Contents/MacOS/Python";
const std::string tkinter_path =
    "/Library/Frameworks/Python.framework/Versions/3.11/lib/python3.11/lib-dynload/_tkinter.cpython-311-darwin.so";
// python.org's installers build Tcl and Tk into the framework's lib: 8.6,
// and 9.0 in the newest ones. Older installers and other builds link the
// Tcl and Tk frameworks.
const std::string python_org_tcl = "/Library/Frameworks/Python.framework/Versions/3.11/lib/libtcl8.6.dylib";
const std::string python_org_tk = "/Library/Frameworks/Python.framework/Versions/3.11/lib/libtk8.6.dylib";
const std::string python_org_tcl9 = "/Library/Frameworks/Python.framework/Versions/3.14/lib/libtcl9.0.dylib";
const std::string python_org_tk9 = "/Library/Frameworks/Python.framework/Versions/3.14/lib/libtcl9tk9.0.dylib";
const std::string framework_tcl = "/Library/Frameworks/Tcl.framework/Versions/8.6/Tcl";
const std::string framework_tk = "/Library/Frameworks/Tk.framework/Versions/8.6/Tk";
const std::string homebrew_tcl9 = "/opt/homebrew/opt/tcl-tk/lib/libtcl9.0.dylib";
const std::string homebrew_tk9 = "/opt/homebrew/opt/tcl-tk/lib/libtcl9tk9.0.dylib";

const FakeImage &image_at(const std::string &path) {
    return *std::find_if(images.begin(), images.end(), [&](const FakeImage &image) { return image.path == path; });
}

const void *export_of(const std::string &path, const std::string &name) { return image_at(path).exports.at(name); }

class DarwinLayer : public ::testing::Test {
protected:
    void SetUp() override {
        images.clear();
        handles.clear();
        open_modes.clear();
        memory.clear();
        unhidden.clear();
        add_image(python_program, {"main_program_routine"}, program_file);
        add_image("/usr/lib/libSystem.B.dylib", {"malloc", "dlopen"});
    }

    // Every handle the layer opened is closed again, it made no image
    // globally visible, and it never asked for an image to be loaded, nor
    // for a handle searching beyond the image.
    void TearDown() override {
        for (const FakeHandle &handle : handles) EXPECT_FALSE(handle.open) << handle.image->path;
        EXPECT_EQ(unhidden, std::vector<std::string>{});
        for (int mode : open_modes) {
            EXPECT_NE(mode & darwin::open_only_if_loaded, 0) << mode;
            EXPECT_NE(mode & darwin::search_image_alone, 0) << mode;
        }
    }
};

TEST_F(DarwinLayer, ListsEveryImageByItsHeaderInDyldOrder) {
    add_image(tkinter_path, {"PyInit__tkinter"}, bundle_file);
    add_image(framework_tk, tk_names);
    add_image(framework_tcl, tcl_names).listed = false;  // being unloaded
    std::vector<ModuleHandle> expected;
    for (const FakeImage *image : dyld_list()) expected.push_back(&image->header);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(platform_modules().list_modules(), expected);
}

TEST_F(DarwinLayer, FindsOnlyAnImagesOwnExports) {
    FakeImage &tcl = add_image(framework_tcl, tcl_names);
    FakeImage &user = add_image(tkinter_path, {"PyInit__tkinter"}, bundle_file);
    user.links.push_back(&tcl);
    // A library re-exporting Tcl's routine: dlsym on it gives Tcl's address.
    FakeImage &reexporter = add_image("/usr/local/lib/libtclwrap.dylib", {"wrap"});
    reexporter.exports["Tcl_CreateCommand"] = tcl.exports.at("Tcl_CreateCommand");
    FakeImage &unloaded = add_image("/opt/local/lib/libtcl8.6.dylib", tcl_names);
    unloaded.listed = false;

    const ModuleSeam &seam = platform_modules();
    EXPECT_EQ(address_of(seam.find_export(&tcl.header, "Tcl_CreateCommand")), tcl.exports.at("Tcl_CreateCommand"));
    EXPECT_EQ(seam.find_export(&tcl.header, "Tk_PhotoPutBlock"), nullptr);
    EXPECT_EQ(address_of(seam.find_export(&user.header, "PyInit__tkinter")), user.exports.at("PyInit__tkinter"));
    EXPECT_EQ(seam.find_export(&user.header, "Tcl_CreateCommand"), nullptr);
    EXPECT_EQ(seam.find_export(&reexporter.header, "Tcl_CreateCommand"), nullptr);
    EXPECT_EQ(seam.find_export(&unloaded.header, "Tcl_CreateCommand"), nullptr);
    // The program, found by the null path.
    const FakeImage &program = images.front();
    EXPECT_EQ(address_of(seam.find_export(&program.header, "main_program_routine")),
              program.exports.at("main_program_routine"));
}

// tkinter's Tcl and Tk and a library of ctypes' are loaded hidden (RTLD_LOCAL);
// looking into them leaves them so, out of reach of flat look-ups.
TEST_F(DarwinLayer, LeavesImagesLoadedHiddenHidden) {
    const FakeImage &tcl = add_image(python_org_tcl, tcl_names);
    const FakeImage &tk = add_image(python_org_tk, tk_names);
    const FakeImage &by_ctypes = add_image("/usr/local/lib/libsomething.dylib", {"something"});
    ASSERT_TRUE(find_routines(platform_modules()).found);
    EXPECT_NE(platform_modules().find_export(&by_ctypes.header, "something"), nullptr);
    EXPECT_TRUE(tcl.hidden && tk.hidden && by_ctypes.hidden);
    EXPECT_FALSE(open_modes.empty());
}

// One process as it may be on a Mac: its images after the program and
// libSystem, as (path, exports, file type, an image before it that it
// links to), and which images discovery must take Tcl and Tk from. An
// entry of the program's file type gives the program itself those exports.
struct LoadedImage {
    std::string path;
    Names exports;
    std::uint32_t file_type = library_file;
    std::string links_to = "";
};
struct MacProcess {
    std::string id;
    std::vector<LoadedImage> loaded;
    std::string tcl;
    std::string tk;
};

std::ostream &operator<<(std::ostream &out, const MacProcess &process) { return out << process.id; }

class DarwinDiscovery : public DarwinLayer, public ::testing::WithParamInterface<MacProcess> {};

TEST_P(DarwinDiscovery, TakesTclAndTkFromTheImagesExportingThem) {
    for (const LoadedImage &loaded : GetParam().loaded) {
        if (loaded.file_type == program_file) {
            FakeImage &program = images.front();
            for (std::size_t slot = 0; slot < loaded.exports.size(); ++slot)
                program.exports[loaded.exports[slot]] = program.own_address(slot + 1);
            continue;
        }
        FakeImage &image = add_image(loaded.path, loaded.exports, loaded.file_type);
        if (!loaded.links_to.empty()) image.links.push_back(&image_at(loaded.links_to));
    }
    const ModuleSeam &seam = platform_modules();
    const DiscoveryResult result = find_routines(seam);
    ASSERT_TRUE(result.found) << result.message;
    // The images exporting the routines are the modules the seam names for them.
    const std::string &tcl = GetParam().tcl;
    const std::string &tk = GetParam().tk;
    EXPECT_EQ(seam.module_holding(export_of(tcl, "Tcl_CreateCommand")), &image_at(tcl).header);
    EXPECT_EQ(seam.module_holding(export_of(tk, "Tk_PhotoPutBlock")), &image_at(tk).header);
    EXPECT_EQ(address_of(seam.find_export(&image_at(tk).header, "Tk_PhotoPutBlock")),
              export_of(tk, "Tk_PhotoPutBlock"));
}

const Names tcl_and_tk = joined(tcl_names, tk_names);
const std::string tkinter_bundle = "_tkinter.cpython-311-darwin.so";

INSTANTIATE_TEST_SUITE_P(
    MacProcesses, DarwinDiscovery,
    ::testing::Values(
        // python.org's installer: _tkinter links the framework's own Tcl and Tk, Tcl first.
        MacProcess{"python_org_tcl_before_tk",
                   {{python_org_tcl, tcl_names},
                    {python_org_tk, tk_names, library_file, python_org_tcl},
                    {tkinter_path, {"PyInit__tkinter"}, bundle_file, python_org_tcl}},
                   python_org_tcl,
                   python_org_tk},
        // The newest python.org installers: Tcl/Tk 9.0 in the framework's lib.
        MacProcess{"python_org_tcl9_before_tk9",
                   {{python_org_tcl9, tcl_names},
                    {python_org_tk9, tk_names, library_file, python_org_tcl9},
                    {"/Library/Frameworks/Python.framework/Versions/3.14/lib/python3.14/lib-dynload/"
                     "_tkinter.cpython-314-darwin.so",
                     {"PyInit__tkinter"}, bundle_file, python_org_tcl9}},
                   python_org_tcl9,
                   python_org_tk9},
        // Old installers: the Tcl and Tk frameworks.
        MacProcess{"tcl_and_tk_frameworks",
                   {{framework_tcl, tcl_names},
                    {framework_tk, tk_names, library_file, framework_tcl},
                    {tkinter_path, {"PyInit__tkinter"}, bundle_file, framework_tcl}},
                   framework_tcl,
                   framework_tk},
        // Homebrew's Tk 9, its Tk listed before its Tcl, behind a bundle linking Tcl.
        MacProcess{"homebrew_tk9_before_tcl9",
                   {{"/opt/homebrew/lib/python3.13/lib-dynload/" + tkinter_bundle, {"PyInit__tkinter"}, bundle_file},
                    {homebrew_tk9, tk_names},
                    {homebrew_tcl9, tcl_names}},
                   homebrew_tcl9,
                   homebrew_tk9},
        // MacPorts' Tk 8.6 before its Tcl.
        MacProcess{"macports_tk_before_tcl",
                   {{"/opt/local/lib/libtk8.6.dylib", tk_names}, {"/opt/local/lib/libtcl8.6.dylib", tcl_names}},
                   "/opt/local/lib/libtcl8.6.dylib",
                   "/opt/local/lib/libtk8.6.dylib"},
        // Tcl and Tk built into one image: an extension module, or the program itself.
        MacProcess{"one_bundle_holding_both",
                   {{"/opt/python/lib/python3.11/lib-dynload/" + tkinter_bundle, tcl_and_tk, bundle_file}},
                   "/opt/python/lib/python3.11/lib-dynload/" + tkinter_bundle,
                   "/opt/python/lib/python3.11/lib-dynload/" + tkinter_bundle},
        MacProcess{"the_program_holding_both", {{"", tcl_and_tk, program_file}}, python_program, python_program}),
    case_id<MacProcess>);

TEST_F(DarwinLayer, ModuleHoldingNamesTheImageOfARoutineOrOfStaticData) {
    const FakeImage &tcl = add_callable_tcl<86>(python_org_tcl);
    FakeImage &unloading = add_image(homebrew_tcl9, tcl_names);
    unloading.listed = false;
    const ModuleSeam &seam = platform_modules();
    EXPECT_EQ(seam.module_holding(tcl.exports.at("Tcl_CreateCommand")), &tcl.header);
    EXPECT_EQ(seam.module_holding(tcl.exports.at("Tcl_PkgPresentEx")), &tcl.header);
    EXPECT_EQ(seam.module_holding(tcl.exports.at("fake_tcl_stub_table")), &tcl.header);
    const int on_the_stack = 0;
    EXPECT_EQ(seam.module_holding(&on_the_stack), nullptr);
    // dladdr still knows an image that dyld no longer lists: not a module.
    EXPECT_EQ(seam.module_holding(unloading.exports.at("fake_tcl_stub_table")), nullptr);
}

// python.org's Tcl/Tk 8.6 loaded first, Homebrew's 9.0 after: an
// interpreter of 9.0 is bound to 9.0's images and calls only their routines.
TEST_F(DarwinLayer, BindsAnInterpreterToTheImagesHoldingItsStubTables) {
    add_callable_tcl<86>(python_org_tcl);
    add_image(python_org_tk, tk_names);
    add_callable_tcl<9>(homebrew_tcl9);
    add_image(homebrew_tk9, tk_names);
    FakeInterp interp{{nullptr, nullptr, 0, export_of(homebrew_tcl9, "fake_tcl_stub_table")},
                      export_of(homebrew_tk9, "fake_tk_stub_table")};
    memory.push_back({&interp, sizeof interp, darwin::kern_success});
    RoutineTable table{};
    const DiscoveryResult result = bind_interpreter(platform_modules(), reinterpret_cast<Tcl_Interp *>(&interp), table);
    ASSERT_TRUE(result.found) << result.message;
    EXPECT_EQ(address_of(table.tcl.create_command), export_of(homebrew_tcl9, "Tcl_CreateCommand"));
    EXPECT_EQ(address_of(table.tcl.pkg_present), export_of(homebrew_tcl9, "Tcl_PkgPresentEx"));
    EXPECT_EQ(address_of(table.tk.put_block), export_of(homebrew_tk9, "Tk_PhotoPutBlock"));
    EXPECT_EQ(address_of(table.tk.main_window), export_of(homebrew_tk9, "Tk_MainWindow"));
    EXPECT_EQ(CallableTcl<9>::calls, 6);  // saved, asked for Tcl, restored; the same for Tk
    EXPECT_EQ(CallableTcl<86>::calls, 0);

    FakeInterp tcl_only{{nullptr, nullptr, 0, export_of(python_org_tcl, "fake_tcl_stub_table")}, nullptr};
    memory.push_back({&tcl_only, sizeof tcl_only, darwin::kern_success});
    ASSERT_TRUE(bind_interpreter(platform_modules(), reinterpret_cast<Tcl_Interp *>(&tcl_only), table).found);
    EXPECT_EQ(address_of(table.tcl.create_command), export_of(python_org_tcl, "Tcl_CreateCommand"));
    EXPECT_FALSE(has_tk(table.tk));

    // An interpreter whose head cannot be read is refused before anything is called.
    FakeInterp unreadable{{nullptr, nullptr, 0, export_of(homebrew_tcl9, "fake_tcl_stub_table")}, nullptr};
    CallableTcl<9>::calls = 0;
    EXPECT_FALSE(bind_interpreter(platform_modules(), reinterpret_cast<Tcl_Interp *>(&unreadable), table).found);
    EXPECT_EQ(CallableTcl<9>::calls, 0);
}

// One read of `size` bytes at `offset` from the start of the readable
// block, and whether it must succeed.
struct MemoryRead {
    std::string id;
    std::ptrdiff_t offset;
    std::size_t size;
    bool readable;
};

std::ostream &operator<<(std::ostream &out, const MemoryRead &read) { return out << read.id; }

class DarwinReadMemory : public DarwinLayer, public ::testing::WithParamInterface<MemoryRead> {};

TEST_P(DarwinReadMemory, CopiesOnlyWhollyReadableRanges) {
    // 32 readable bytes, then 16 mapped without read access, then nothing.
    std::array<unsigned char, 64> block{};
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i + 1);
    memory = {{block.data(), 32, darwin::kern_success}, {block.data() + 32, 16, 2}};
    const MemoryRead &read = GetParam();
    std::array<unsigned char, 24> buffer;
    buffer.fill(0xee);
    const auto *address =
        reinterpret_cast<const unsigned char *>(reinterpret_cast<std::uintptr_t>(block.data()) + static_cast<std::uintptr_t>(read.offset));
    ASSERT_LE(read.size, buffer.size());
    EXPECT_EQ(platform_modules().read_memory(address, buffer.data(), read.size), read.readable);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const unsigned char expected = read.readable && i < read.size ? address[i] : 0xee;
        ASSERT_EQ(buffer[i], expected) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, DarwinReadMemory,
                         ::testing::Values(MemoryRead{"whole_start", 0, 24, true},
                                           MemoryRead{"ending_at_the_last_readable_byte", 8, 24, true},
                                           MemoryRead{"one_byte_past_the_readable_end", 9, 24, false},
                                           MemoryRead{"unreadable_page", 32, 8, false},
                                           MemoryRead{"unmapped_address", 48, 8, false},
                                           MemoryRead{"before_every_region", -8, 4, false}),
                         case_id<MemoryRead>);

}  // namespace
}  // namespace pixtra
