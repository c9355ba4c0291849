// The Windows platform layer against small DLLs of our own, loaded from the
// test's own folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "case_id.h"
#include "discovery.h"

namespace pixtra {
namespace {

// The deleter gives back the one loader reference that LoadLibraryA took; unique_ptr skips it for
// a null handle, so a failed load releases nothing.
struct Unload {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Loaded = std::unique_ptr<std::remove_pointer_t<HMODULE>, Unload>;

// A failed load is recorded but does not end the test, and the result is then null; a caller that
// cannot go on without the module must assert on it.
Loaded load(const std::string &name) {
    HMODULE module = LoadLibraryA(name.c_str());
    EXPECT_NE(module, nullptr) << name << ": error " << GetLastError();
    return Loaded(module);
}

// Routines of different function types can be compared only once they share a type, so both sides
// of a comparison are turned into plain addresses here.
template <typename Routine>
void *address_of(Routine entry) {
    return reinterpret_cast<void *>(entry);
}

// Null when the module does not export the name, which the Tk 9 test uses to prove that a routine
// is absent.
void *exported(HMODULE module, const char *name) { return address_of(GetProcAddress(module, name)); }

// A module that is not listed gets modules.size(), one past the last index, so "listed" is tested
// as a position below the size.
std::ptrdiff_t position(const std::vector<ModuleHandle> &modules, HMODULE module) {
    return std::find(modules.begin(), modules.end(), module) - modules.begin();
}

// This holds only while no Tcl is in the process, which is why the other tests keep their
// libraries in Loaded handles that free them on leaving.
TEST(WindowsPlatform, WithoutTclLoadedDiscoveryFindsNone) {
    const DiscoveryResult result = find_routines(platform_modules());
    EXPECT_FALSE(result.found);
    EXPECT_STREQ(result.message, "Could not find Tcl routines");
}

TEST(WindowsPlatform, ListsLoadedModulesAndFindsOnlyTheirOwnExports) {
    Loaded user = load("pb_tcl_user.dll");
    // GetModuleHandleA adds no reference, so this handle must not be freed; it stays valid as long
    // as `user` keeps its dependency loaded.
    HMODULE tcl = GetModuleHandleA("pb_fake_tcl.dll");  // brought in by the user
    ASSERT_NE(tcl, nullptr);
    const ModuleSeam &seam = platform_modules();
    const std::vector<ModuleHandle> modules = seam.list_modules();
    EXPECT_EQ(position(modules, GetModuleHandleA(nullptr)), 0);  // the program comes first
    EXPECT_LT(position(modules, user.get()), static_cast<std::ptrdiff_t>(modules.size()));
    EXPECT_LT(position(modules, tcl), static_cast<std::ptrdiff_t>(modules.size()));
    EXPECT_EQ(seam.find_export(user.get(), "Tcl_CreateCommand"), nullptr);
    EXPECT_NE(seam.find_export(user.get(), "use_tcl"), nullptr);
    EXPECT_EQ(address_of(seam.find_export(tcl, "Tcl_CreateCommand")), exported(tcl, "Tcl_CreateCommand"));
}

// More modules than the 1024 a fixed list would hold, all loaded before Tcl and Tk.
TEST(WindowsPlatform, DiscoveryFindsTclAndTkBehindManyModules) {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::string folder(program, length);
    // Cuts after the last separator and keeps it, so that file names can be appended directly:
    // "C:\t\x.exe" becomes "C:\t\".
    folder = folder.substr(0, folder.find_last_of("\\/") + 1);
    const std::string fillers = folder + "many_modules\\";
    // The result is ignored because the folder may be left from an earlier run; the copies below
    // overwrite as well, through the FALSE passed to CopyFileA.
    CreateDirectoryA(fillers.c_str(), nullptr);
    // Holds a reference to each filler until the test ends, also when an assertion returns early.
    std::vector<Loaded> loaded;
    // Loading one file again would only raise its reference count, so each filler is a copy with
    // its own name and counts as a separate module.
    for (int i = 0; i < 1100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "filler_%04d.dll", i);
        const std::string copy = fillers + name;
        ASSERT_TRUE(CopyFileA((folder + "pb_filler.dll").c_str(), copy.c_str(), FALSE)) << GetLastError();
        loaded.push_back(load(copy));
        ASSERT_NE(loaded.back(), nullptr);
    }
    Loaded user = load("pb_tcl_user.dll");
    Loaded tk = load("pb_fake_tk.dll");
    HMODULE tcl = GetModuleHandleA("pb_fake_tcl.dll");
    ASSERT_NE(tcl, nullptr);

    const std::vector<ModuleHandle> modules = platform_modules().list_modules();
    ASSERT_GT(modules.size(), 1100u);
    // A list cut at 1024 entries would end at index 1023, so a position above 1024 lies beyond its
    // reach.
    EXPECT_GT(position(modules, tcl), 1024);
    EXPECT_LT(position(modules, tk.get()), static_cast<std::ptrdiff_t>(modules.size()));

    const DiscoveryResult result = find_routines(platform_modules());
    EXPECT_TRUE(result.found) << result.message;
}

// Tk 9's Windows names and exports: tcl90.dll without Tcl_GetStringResult,
// tcl9tk90.dll without the legacy put forms. Discovery asks for routines,
// not names, so nothing changes.
TEST(WindowsPlatform, DiscoveryFindsATk9ShapedPair) {
    Loaded tcl = load("tcl90.dll");
    Loaded tk = load("tcl9tk90.dll");
    ASSERT_EQ(exported(tcl.get(), "Tcl_GetStringResult"), nullptr);
    ASSERT_EQ(exported(tk.get(), "Tk_PhotoPutBlock_Panic"), nullptr);
    ASSERT_EQ(exported(tk.get(), "Tk_PhotoSetSize_Panic"), nullptr);
    const DiscoveryResult result = find_routines(platform_modules());
    EXPECT_TRUE(result.found) << result.message;
}

TEST(WindowsPlatform, ModuleHoldingNamesTheModuleOfARoutineOrOfStaticData) {
    Loaded tcl = load("tcl90.dll");
    const ModuleSeam &seam = platform_modules();
    EXPECT_EQ(seam.module_holding(exported(tcl.get(), "Tcl_CreateCommand")), tcl.get());
    EXPECT_EQ(seam.module_holding(exported(tcl.get(), "fake_tcl_stub_table")), tcl.get());
    // Static storage puts the constant in the program's own image; a plain local would lie on the
    // stack, as the next case does.
    static const int in_the_program = 1;
    EXPECT_EQ(seam.module_holding(&in_the_program), GetModuleHandleA(nullptr));
    const int on_the_stack = 2;
    EXPECT_EQ(seam.module_holding(&on_the_stack), nullptr);
    const auto on_the_heap = std::make_unique<int>(3);
    EXPECT_EQ(seam.module_holding(on_the_heap.get()), nullptr);
}

// The head must stay first: the tests pass this record's address as a Tcl_Interp pointer, and the
// stub table is read from the head at its fixed offset.
struct FakeInterp {
    Tcl_InterpHead head;
    const void *tk_stub_table;
};

// An interpreter of the Tk 9-shaped pair, with 8.6-shaped Tcl and Tk loaded
// first: its own libraries are bound.
TEST(WindowsPlatform, BindsAnInterpreterToTheLibrariesHoldingItsStubTables) {
    Loaded tcl86 = load("pb_fake_tcl.dll");
    Loaded tk86 = load("pb_fake_tk.dll");
    Loaded tcl9 = load("tcl90.dll");
    Loaded tk9 = load("tcl9tk90.dll");
    FakeInterp interp{{nullptr, nullptr, 0, exported(tcl9.get(), "fake_tcl_stub_table")},
                      exported(tk9.get(), "fake_tk_stub_table")};
    RoutineTable table{};
    const DiscoveryResult result = bind_interpreter(platform_modules(), reinterpret_cast<Tcl_Interp *>(&interp), table);
    ASSERT_TRUE(result.found) << result.message;
    EXPECT_EQ(address_of(table.tcl.create_command), exported(tcl9.get(), "Tcl_CreateCommand"));
    EXPECT_EQ(address_of(table.tcl.pkg_present), exported(tcl9.get(), "Tcl_PkgPresentEx"));
    EXPECT_EQ(address_of(table.tk.put_block), exported(tk9.get(), "Tk_PhotoPutBlock"));
    EXPECT_EQ(address_of(table.tk.main_window), exported(tk9.get(), "Tk_MainWindow"));
    // The Tk 9-shaped library lacks the legacy put forms, so the flag must be clear even though
    // the 8.6-shaped Tk was loaded earlier.
    EXPECT_EQ(table.tk.legacy_put_block, 0);

    // The table still holds the Tk 9 routines from the first binding, so the has_tk check also
    // shows that binding again without Tk leaves none of them behind.
    FakeInterp tcl_only{{nullptr, nullptr, 0, exported(tcl86.get(), "fake_tcl_stub_table")}, nullptr};
    ASSERT_TRUE(bind_interpreter(platform_modules(), reinterpret_cast<Tcl_Interp *>(&tcl_only), table).found);
    EXPECT_EQ(address_of(table.tcl.create_command), exported(tcl86.get(), "Tcl_CreateCommand"));
    EXPECT_FALSE(has_tk(table.tk));
}

// Two pages, the second of them not accessible: reads are placed relative
// to the boundary between them.
struct GuardedPages {
    // Matches the "a_whole_page" case, whose offset of -4096 must land exactly on `start`.
    static constexpr std::size_t page = 4096;
    char *start = static_cast<char *>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    GuardedPages() {
        EXPECT_NE(start, nullptr);
        // The fill must come before the protection change, and covers the first page only; 0x5A is
        // the value a successful read is compared with.
        std::memset(start, 0x5A, page);
        // VirtualProtect fails without a place to store the old protection, though the value is
        // not used.
        DWORD previous = 0;
        EXPECT_TRUE(VirtualProtect(start + page, page, PAGE_NOACCESS, &previous));
    }
    // MEM_RELEASE demands a size of 0 and frees the whole reservation, both pages together.
    ~GuardedPages() { VirtualFree(start, 0, MEM_RELEASE); }
    char *boundary() const { return start + page; }
};

struct MemoryCase {
    const char *id;
    bool at_boundary;
    std::intptr_t address;  // offset from the boundary, or the address itself
    std::size_t size;
    bool readable;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's id instead of the raw
// bytes of the struct.
void PrintTo(const MemoryCase &c, std::ostream *out) { *out << c.id; }

class ReadMemoryCases : public testing::TestWithParam<MemoryCase> {};

// Readable memory is copied whole; anything else leaves the buffer as it
// was, and nothing faults.
TEST_P(ReadMemoryCases, CopyAllOrNothing) {
    const MemoryCase &c = GetParam();
    GuardedPages pages;
    // A fixed address of -1 becomes the highest address, so adding 32 bytes wraps past zero.
    const auto *address = c.at_boundary ? pages.boundary() + c.address : reinterpret_cast<const char *>(c.address);
    // The extra byte is a sentinel against writing past the size, and keeps the buffer non-empty
    // when the size is 0.
    std::vector<unsigned char> buffer(c.size + 1, 0xC3);
    EXPECT_EQ(platform_modules().read_memory(address, buffer.data(), c.size), c.readable);
    std::vector<unsigned char> expected(c.size + 1, 0xC3);
    // Leaves the sentinel out: for size 32, bytes 0 to 31 become 0x5A and byte 32 stays 0xC3; for
    // size 0 nothing changes.
    if (c.readable) std::fill(expected.begin(), expected.end() - 1, 0x5A);
    EXPECT_EQ(buffer, expected);
}

// In "across_the_boundary", offset -16 with size 32 puts 16 bytes in the readable page and 16 in
// the closed one, so a read that copied the first half before failing would show up in the buffer.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadMemoryCases,
    testing::Values(MemoryCase{"before_the_boundary", true, -32, 32, true},
                    MemoryCase{"a_whole_page", true, -4096, 4096, true},
                    MemoryCase{"nothing", true, 0, 0, true},
                    MemoryCase{"across_the_boundary", true, -16, 32, false},
                    MemoryCase{"after_the_boundary", true, 0, 8, false},
                    MemoryCase{"address_1", false, 1, 32, false},
                    MemoryCase{"address_4096", false, 4096, 32, false},
                    MemoryCase{"address_2_48", false, std::intptr_t{1} << 48, 32, false},
                    MemoryCase{"wrapping_around", false, -1, 32, false}),
    case_id<MemoryCase>);

}  // namespace
}  // namespace pixtra
