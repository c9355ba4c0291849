// The ELF platform layer against small libraries of our own, loaded the way
// tkinter loads Tcl: privately (RTLD_LOCAL), by a module that links to it.
// Each test unloads what it loaded, so that none depends on running first.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "discovery.h"

namespace pixtra {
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
    RoutineTable table{};
    const DiscoveryResult result = find_routines(platform_modules(), table);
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
    RoutineTable table{};
    const DiscoveryResult result = find_routines(platform_modules(), table);
    ASSERT_TRUE(result.found) << result.message;
    EXPECT_EQ(address_of(table.create_command), dlsym(tcl.get(), "Tcl_CreateCommand"));
    EXPECT_EQ(address_of(table.append_result), dlsym(tcl.get(), "Tcl_AppendResult"));
    EXPECT_EQ(address_of(table.pkg_present), dlsym(tcl.get(), "Tcl_PkgPresentEx"));
    EXPECT_EQ(address_of(table.put_block), dlsym(tk.get(), "Tk_PhotoPutBlock"));
    EXPECT_EQ(address_of(table.find_photo), dlsym(tk.get(), "Tk_FindPhoto"));
    EXPECT_EQ(address_of(table.main_window), dlsym(tk.get(), "Tk_MainWindow"));
    EXPECT_EQ(table.legacy_put_block, 0);
}

// Shaped as Tcl/Tk 9.0 export: no Tcl_GetStringResult, no legacy put forms.
TEST(ElfPlatform, DiscoveryFindsATk9ShapedPair) {
    const Loaded tcl = load("tcl90.so");
    const Loaded tk = load("tcl9tk90.so");
    ASSERT_EQ(dlsym(tcl.get(), "Tcl_GetStringResult"), nullptr);
    ASSERT_EQ(dlsym(tk.get(), "Tk_PhotoPutBlock_Panic"), nullptr);
    RoutineTable table{};
    const DiscoveryResult result = find_routines(platform_modules(), table);
    ASSERT_TRUE(result.found) << result.message;
    EXPECT_EQ(address_of(table.create_command), dlsym(tcl.get(), "Tcl_CreateCommand"));
    EXPECT_EQ(address_of(table.restore_interp_state), dlsym(tcl.get(), "Tcl_RestoreInterpState"));
    EXPECT_EQ(address_of(table.put_block), dlsym(tk.get(), "Tk_PhotoPutBlock"));
    EXPECT_EQ(table.legacy_put_block, 0);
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
    EXPECT_EQ(address_of(table.create_command), dlsym(tcl9.get(), "Tcl_CreateCommand"));
    EXPECT_EQ(address_of(table.append_result), dlsym(tcl9.get(), "Tcl_AppendResult"));
    EXPECT_EQ(address_of(table.pkg_present), dlsym(tcl9.get(), "Tcl_PkgPresentEx"));
    EXPECT_EQ(address_of(table.put_block), dlsym(tk9.get(), "Tk_PhotoPutBlock"));
    EXPECT_EQ(address_of(table.main_window), dlsym(tk9.get(), "Tk_MainWindow"));
    EXPECT_EQ(table.legacy_put_block, 0);

    // The 8.6-shaped interpreter, without Tk, gets the 8.6-shaped Tcl alone.
    FakeInterp tcl_only{{nullptr, nullptr, 0, dlsym(tcl86.get(), "fake_tcl_stub_table")}, nullptr};
    ASSERT_TRUE(bind_interpreter(platform_modules(), reinterpret_cast<Tcl_Interp *>(&tcl_only), table).found);
    EXPECT_EQ(address_of(table.create_command), dlsym(tcl86.get(), "Tcl_CreateCommand"));
    EXPECT_FALSE(has_tk(table));

    // A stub table outside every module is refused.
    const int stray = 0;
    FakeInterp foreign{{nullptr, nullptr, 0, &stray}, nullptr};
    const DiscoveryResult refused =
        bind_interpreter(platform_modules(), reinterpret_cast<Tcl_Interp *>(&foreign), table);
    EXPECT_FALSE(refused.found);
    EXPECT_STREQ(refused.message, "the interpreter's stub table lies in no loaded module: its Tcl library is unknown");
}

}  // namespace
}  // namespace pixtra
