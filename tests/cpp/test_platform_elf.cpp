// The ELF platform layer against small libraries of our own, loaded the way
// tkinter loads Tcl: privately (RTLD_LOCAL), by a module that links to it.
// Each test unloads what it loaded, so that none depends on running first.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "case_id.h"
#include "discovery.h"

namespace pixtra {

// The ELF layer's way of reading memory where process_vm_readv is refused.
bool read_memory_through_pipe(const void *address, void *buffer, std::size_t size);

namespace {

struct Unload {
    void operator()(void *handle) const { dlclose(handle); }
};
using Loaded = std::unique_ptr<void, Unload>;

// One of the fake libraries, loaded privately; RTLD_NOLOAD gets a handle on
// one that is already loaded.
Loaded load(const char *name, int how = RTLD_LOCAL) {
    const std::string path = std::string(PIXTRA_FAKE_LIBRARY_DIR) + "/" + name;
    void *handle = dlopen(path.c_str(), RTLD_NOW | how);
    EXPECT_NE(handle, nullptr) << dlerror();
    return Loaded(handle);
}

// The listed module whose path ends in `name`, or null.
ModuleHandle listed(const std::vector<ModuleHandle> &modules, const std::string &name) {
    for (ModuleHandle module : modules) {
        const std::string path = static_cast<const char *>(module);
        if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0)
            return module;
    }
    return nullptr;
}

template <typename Routine>
void *address_of(Routine entry) {
    return reinterpret_cast<void *>(entry);
}

TEST(ElfPlatform, WithoutTclLoadedDiscoveryFindsNone) {
    const DiscoveryResult result = find_routines(platform_modules());
    EXPECT_FALSE(result.found);
    EXPECT_STREQ(result.message, "Could not find Tcl routines");
}

TEST(ElfPlatform, ListsTheProgramAndLoadedLibrariesInLoadOrder) {
    const Loaded user_library = load("pb_tcl_user.so");
    const std::vector<ModuleHandle> modules = platform_modules().list_modules();
    ASSERT_FALSE(modules.empty());
    EXPECT_STREQ(static_cast<const char *>(modules[0]), "");  // the program itself
    const ModuleHandle user = listed(modules, "/pb_tcl_user.so");
    const ModuleHandle tcl = listed(modules, "/pb_fake_tcl.so");
    ASSERT_NE(user, nullptr);
    ASSERT_NE(tcl, nullptr);
    EXPECT_LT(std::find(modules.begin(), modules.end(), user), std::find(modules.begin(), modules.end(), tcl));
}

TEST(ElfPlatform, AModuleThatOnlyLinksToTclDoesNotExportIt) {
    const Loaded user = load("pb_tcl_user.so");
    const Loaded tcl = load("pb_fake_tcl.so", RTLD_NOLOAD);
    ASSERT_NE(tcl, nullptr);
    // The trap: dlsym on the user's handle finds Tcl's routine through its dependency.
    ASSERT_EQ(dlsym(user.get(), "Tcl_CreateCommand"), dlsym(tcl.get(), "Tcl_CreateCommand"));

    const ModuleSeam &seam = platform_modules();
    const std::vector<ModuleHandle> modules = seam.list_modules();
    EXPECT_EQ(seam.find_export(listed(modules, "/pb_tcl_user.so"), "Tcl_CreateCommand"), nullptr);
    EXPECT_EQ(address_of(seam.find_export(listed(modules, "/pb_fake_tcl.so"), "Tcl_CreateCommand")),
              dlsym(tcl.get(), "Tcl_CreateCommand"));
    EXPECT_NE(seam.find_export(listed(modules, "/pb_tcl_user.so"), "use_tcl"), nullptr);
    EXPECT_EQ(seam.find_export(modules[0], "Tcl_CreateCommand"), nullptr);
}

TEST(ElfPlatform, DiscoveryFindsTheExportersBehindAModuleThatLinksToTcl) {
    const Loaded user = load("pb_tcl_user.so");
    const Loaded tk = load("pb_fake_tk.so");
    const Loaded tcl = load("pb_fake_tcl.so", RTLD_NOLOAD);
    const DiscoveryResult result = find_routines(platform_modules());
    EXPECT_TRUE(result.found) << result.message;
}

// Shaped as Tcl/Tk 9.0 export: no Tcl_GetStringResult, no legacy put forms.
TEST(ElfPlatform, DiscoveryFindsATk9ShapedPair) {
    const Loaded tcl = load("tcl90.so");
    const Loaded tk = load("tcl9tk90.so");
    ASSERT_EQ(dlsym(tcl.get(), "Tcl_GetStringResult"), nullptr);
    ASSERT_EQ(dlsym(tk.get(), "Tk_PhotoPutBlock_Panic"), nullptr);
    const DiscoveryResult result = find_routines(platform_modules());
    EXPECT_TRUE(result.found) << result.message;
}

TEST(ElfPlatform, ModuleHoldingNamesTheObjectOfARoutineOrOfStaticData) {
    const Loaded tcl = load("pb_fake_tcl.so");
    const ModuleSeam &seam = platform_modules();
    const std::vector<ModuleHandle> modules = seam.list_modules();
    const ModuleHandle listed_tcl = listed(modules, "/pb_fake_tcl.so");
    ASSERT_NE(listed_tcl, nullptr);
    EXPECT_EQ(seam.module_holding(dlsym(tcl.get(), "Tcl_CreateCommand")), listed_tcl);
    EXPECT_EQ(seam.module_holding(dlsym(tcl.get(), "fake_tcl_stub_table")), listed_tcl);
    static const int in_the_program = 1;
    EXPECT_EQ(seam.module_holding(&in_the_program), modules[0]);
    const int on_the_stack = 2;
    EXPECT_EQ(seam.module_holding(&on_the_stack), nullptr);
    const auto on_the_heap = std::make_unique<int>(3);
    EXPECT_EQ(seam.module_holding(on_the_heap.get()), nullptr);
}

// The interpreter record as Tcl_InitStubs reads it, and after it what the
// fake Tcl's Tcl_PkgPresentEx answers for Tk.
struct FakeInterp {
    Tcl_InterpHead head;
    const void *tk_stub_table;
};

TEST(ElfPlatform, BindsAnInterpreterToTheLibrariesHoldingItsStubTables) {
    const Loaded tcl86 = load("pb_fake_tcl.so");  // an 8.6-shaped Tcl first, as another extension would load it
    const Loaded tk86 = load("pb_fake_tk.so");
    const Loaded tcl9 = load("tcl90.so");
    const Loaded tk9 = load("tcl9tk90.so");
    FakeInterp interp{{nullptr, nullptr, 0, dlsym(tcl9.get(), "fake_tcl_stub_table")},
                      dlsym(tk9.get(), "fake_tk_stub_table")};
    RoutineTable table{};
    const DiscoveryResult result = bind_interpreter(platform_modules(), reinterpret_cast<Tcl_Interp *>(&interp), table);
    ASSERT_TRUE(result.found) << result.message;
    EXPECT_EQ(address_of(table.tcl.create_command), dlsym(tcl9.get(), "Tcl_CreateCommand"));
    EXPECT_EQ(address_of(table.tcl.append_result), dlsym(tcl9.get(), "Tcl_AppendResult"));
    EXPECT_EQ(address_of(table.tcl.pkg_present), dlsym(tcl9.get(), "Tcl_PkgPresentEx"));
    EXPECT_EQ(address_of(table.tk.put_block), dlsym(tk9.get(), "Tk_PhotoPutBlock"));
    EXPECT_EQ(address_of(table.tk.main_window), dlsym(tk9.get(), "Tk_MainWindow"));
    EXPECT_EQ(table.tk.legacy_put_block, 0);

    // The 8.6-shaped interpreter, without Tk, gets the 8.6-shaped Tcl alone.
    FakeInterp tcl_only{{nullptr, nullptr, 0, dlsym(tcl86.get(), "fake_tcl_stub_table")}, nullptr};
    ASSERT_TRUE(bind_interpreter(platform_modules(), reinterpret_cast<Tcl_Interp *>(&tcl_only), table).found);
    EXPECT_EQ(address_of(table.tcl.create_command), dlsym(tcl86.get(), "Tcl_CreateCommand"));
    EXPECT_FALSE(has_tk(table.tk));

    // A stub table outside every module is refused.
    const int stray = 0;
    FakeInterp foreign{{nullptr, nullptr, 0, &stray}, nullptr};
    const DiscoveryResult refused =
        bind_interpreter(platform_modules(), reinterpret_cast<Tcl_Interp *>(&foreign), table);
    EXPECT_FALSE(refused.found);
    EXPECT_STREQ(refused.message, "the interpreter's stub table lies in no loaded module: its Tcl library is unknown");
}

// Two pages, the second of them not readable: reads are placed relative to
// the boundary between them.
struct GuardedPages {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    char *start =
        static_cast<char *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    GuardedPages() {
        EXPECT_NE(start, MAP_FAILED);
        std::memset(start, 0x5A, page);
        EXPECT_EQ(mprotect(start + page, page, PROT_NONE), 0);
    }
    ~GuardedPages() { munmap(start, 2 * page); }
    char *boundary() const { return start + page; }
};

// An address: relative to the guarded boundary, or a fixed one.
struct MemoryCase {
    const char *id;
    bool at_boundary;
    std::intptr_t address;  // offset from the boundary, or the address itself
    std::size_t size;
    bool readable;
};

void PrintTo(const MemoryCase &c, std::ostream *out) { *out << c.id; }

using ReadMemory = bool (*)(const void *, void *, std::size_t);

class ReadMemoryCases : public testing::TestWithParam<MemoryCase> {
protected:
    // Runs the case with `read`: readable memory is copied whole, anything
    // else leaves the buffer as it was; nothing faults.
    void check(ReadMemory read, bool buffer_kept_on_failure) {
        const MemoryCase &c = GetParam();
        GuardedPages pages;
        const auto *address = c.at_boundary ? pages.boundary() + c.address : reinterpret_cast<const char *>(c.address);
        std::vector<unsigned char> buffer(c.size + 1, 0xC3);
        const bool read_whole = read(address, buffer.data(), c.size);
        EXPECT_EQ(read_whole, c.readable);
        std::vector<unsigned char> expected(c.size + 1, 0xC3);
        if (c.readable) std::fill(expected.begin(), expected.end() - 1, 0x5A);
        if (c.readable || buffer_kept_on_failure) {
            EXPECT_EQ(buffer, expected);
        }
        EXPECT_EQ(buffer.back(), 0xC3) << "nothing is written past the size";
    }
};

TEST_P(ReadMemoryCases, ThroughTheSeam) { check(platform_modules().read_memory, true); }
TEST_P(ReadMemoryCases, ThroughAPipe) { check(read_memory_through_pipe, false); }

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
