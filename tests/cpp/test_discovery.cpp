// Discovery at import, and the binding of interpreters at tkinit, over fake
// lists of loaded modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "case_id.h"
#include "discovery.h"

namespace pixtra {
namespace {

using Names = std::vector<std::string>;

// One loaded library as the seam shows it. A ModuleHandle is the address of an element of
// fake_process, so handles last only until that vector is next assigned or resized.
struct FakeModule {
    std::string name;
    // The position in this list fixes a routine's fake address, and a routine missing here is not
    // found even when callable has an entry for it.
    Names exports;
    // Exports that binding calls get these real routines in place of a fake address.
    std::map<std::string, RoutineAddress> callable = {};
    // Static data in the module's image (its stub table).
    std::vector<const void *> data = {};
};

// The process the fake seam reports, and its log of lookups ("module:routine").
std::vector<FakeModule> fake_process;
// The callable fakes log here too, as "library:call routine", so the tests tell a call from a
// lookup by the text ":call ". Each test clears it first, since it outlives the test.
Names lookups;

// Handles come out in the order of fake_process, which is the load order that the cases about the
// first exporter depend on.
std::vector<ModuleHandle> list_fake_modules() {
    std::vector<ModuleHandle> modules;
    for (const FakeModule &module : fake_process) modules.push_back(&module);
    return modules;
}

// Module m's fake image spans [0x10000 (m + 1), 0x10000 (m + 2)).
constexpr std::uintptr_t image_size = 0x10000;

// Every export has an address of its own, so each table entry tells where it came from.
std::uintptr_t fake_address(const std::string &module_name, const std::string &routine) {
    // Modules are told apart by name, so the names within one case must differ. A module of the
    // right name without the export is passed over like any other.
    for (std::size_t m = 0; m < fake_process.size(); ++m) {
        const Names &exports = fake_process[m].exports;
        const auto found = std::find(exports.begin(), exports.end(), routine);
        if (fake_process[m].name != module_name || found == exports.end()) continue;
        const auto callable = fake_process[m].callable.find(routine);
        if (callable != fake_process[m].callable.end()) return reinterpret_cast<std::uintptr_t>(callable->second);
        // The second module's first export gets 0x10000 * 2 + 0x10 * 1 = 0x20010. The + 1 on the
        // export's position keeps the image's own base address from being a routine's.
        return image_size * (m + 1) + 0x10 * static_cast<std::size_t>(found - exports.begin() + 1);
    }
    // Zero turns into a null routine in find_fake_export, which is how a missing export is
    // reported.
    return 0;
}

// The lookup is logged before it is resolved, so a routine that is not exported still leaves its
// entry and the tests can see what was asked for.
RoutineAddress find_fake_export(ModuleHandle handle, const char *routine) {
    const auto *module = static_cast<const FakeModule *>(handle);
    lookups.push_back(module->name + ":" + routine);
    return reinterpret_cast<RoutineAddress>(fake_address(module->name, routine));
}

// An address belongs to a module in three ways: it lies in the module's fake image, it is one of
// its data items, or it is one of its callable routines. Null matches none of them, which the case
// no_stub_table needs.
ModuleHandle fake_module_holding(const void *address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (std::size_t m = 0; m < fake_process.size(); ++m) {
        const FakeModule &module = fake_process[m];
        // With three modules, 0x28000 lies in [0x20000, 0x30000) and so belongs to the second,
        // although no export or data item has that address.
        if (at >= image_size * (m + 1) && at < image_size * (m + 2)) return &module;
        // Stub tables are real variables of this test program, outside the fake images, so they
        // are matched by exact address and not by range.
        if (std::find(module.data.begin(), module.data.end(), address) != module.data.end()) return &module;
        // Callable routines are real functions, whose addresses say nothing of the fake image they
        // stand in; only this search leads back to their module.
        for (const auto &routine : module.callable)
            if (reinterpret_cast<const void *>(routine.second) == address) return &module;
    }
    return nullptr;
}

// The fake images read as Tcl 8's stub magic, over and over; any other
// address is real memory, read as the platform reads it.
bool read_fake_memory(const void *address, void *buffer, std::size_t size) {
    // With two modules the faked range is 0x10000 up to, but not including, 0x30000. Nothing is
    // mapped there for the test, so such a read must be answered here and not passed to the
    // platform.
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (at < image_size || at >= image_size * (fake_process.size() + 1))
        return platform_modules().read_memory(address, buffer, size);
    const auto *magic = reinterpret_cast<const unsigned char *>(&tcl8_stub_magic);
    // The byte is chosen by the address and not by i alone, so reads that start at different
    // places agree with each other. An int read at a multiple of sizeof(int), such as 0x28000,
    // gives exactly tcl8_stub_magic.
    for (std::size_t i = 0; i < size; ++i) static_cast<unsigned char *>(buffer)[i] = magic[(at + i) % sizeof(int)];
    return true;
}

// The initialisers go by position, so their order must follow the members of ModuleSeam.
const ModuleSeam fake_seam{list_fake_modules, find_fake_export, fake_module_holding, read_fake_memory};

// Table entries have different function pointer types; as integers they can all be compared with
// what fake_address returns, and a null entry with 0.
template <typename Routine>
std::uintptr_t address_of(Routine entry) {
    return reinterpret_cast<std::uintptr_t>(entry);
}

// The first list is taken by value and extended, so the caller's list is unchanged. The second
// list's names follow it, which keeps the positions of the first, and with them its fake
// addresses.
Names joined(Names a, const Names &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A name that is not in the list leaves it as it was, so a misspelt name in a case would remove
// nothing. Names after the removed one move up a place and get other fake addresses.
Names without(Names names, const std::string &name) {
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    return names;
}

// These lists are built from one another at start-up, in the order they are defined in this file.
// A list must therefore stand below those it is joined from, and the modules and case tables below
// them all.
const Names tcl9_exports = {"Tcl_CreateCommand", "Tcl_AppendResult", "Tcl_PkgPresentEx", "Tcl_SaveInterpState",
                            "Tcl_RestoreInterpState"};
const Names tcl_exports = joined(tcl9_exports, {"Tcl_GetStringResult"});  // Tcl 8.6 has it, Tcl 9 does not
const Names tk_common = {"Tk_PhotoPutBlock", "Tk_PhotoGetImage", "Tk_FindPhoto", "Tk_MainWindow", "Tk_PhotoSetSize"};
const Names tk86_exports = joined(tk_common, {"Tk_PhotoPutBlock_Panic", "Tk_Interp"});
const Names tk9_exports = joined(tk_common, {"Tk_Interp"});  // no Tk_PhotoPutBlock_Panic
const Names tk84_exports = tk_common;                        // neither: the legacy form
const FakeModule libc{"libc", {"malloc", "free"}};
// A module that would satisfy discovery on its own, placed after a broken one.
const FakeModule later{"later", joined(tcl_exports, tk86_exports)};

// rfind from position 0 matches only at the start of an entry. The colon in a prefix ends the
// module's name, so "tcl:" does not match "tcl_copy:Tcl_CreateCommand"; a prefix that ends in a
// routine's name also matches longer names that begin with it.
bool looked_up(const std::string &prefix) {
    return std::any_of(lookups.begin(), lookups.end(),
                       [&](const std::string &entry) { return entry.rfind(prefix, 0) == 0; });
}

// A process for which find_routines must fail, with the exact text of the message.
struct FailureCase {
    const char *id;
    std::vector<FakeModule> modules;
    const char *message;
};

// GoogleTest finds PrintTo by the type of its argument and then prints the id in its reports, in
// place of the bytes of the struct.
void PrintTo(const FailureCase &c, std::ostream *out) { *out << c.id; }

class DiscoveryFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(DiscoveryFailure, FailsWithItsMessageWithoutLookingFurther) {
    // The case's modules are copied into the global before the seam is used, because the seam's
    // functions take no context and can read only fake_process.
    fake_process = GetParam().modules;
    lookups.clear();
    const DiscoveryResult result = find_routines(fake_seam);
    EXPECT_FALSE(result.found);
    EXPECT_STREQ(result.message, GetParam().message);
    EXPECT_FALSE(looked_up("later:")) << "a missing companion routine must fail at once";
}

// The missing-library cases expect the Tcl message even when a complete Tk is listed, and also
// when there are no modules at all. In the missing-companion cases the broken library comes before
// later, which has everything: success, or any lookup in later, would show that the scan went on.
// One case lists the broken Tk with no Tcl before it, so a Tk must be examined when it is met and
// not once Tcl is known.
INSTANTIATE_TEST_SUITE_P(
    Table, DiscoveryFailure,
    testing::Values(
        FailureCase{"no_modules", {}, "Could not find Tcl routines"},
        FailureCase{"no_tcl", {libc, {"tk", tk86_exports}}, "Could not find Tcl routines"},
        FailureCase{"append_result_alone_is_not_tcl",
                    {{"half_tcl", {"Tcl_AppendResult"}}, {"tk", tk86_exports}},
                    "Could not find Tcl routines"},
        FailureCase{"no_tk", {libc, {"tcl", tcl_exports}}, "Could not find Tk routines"},
        FailureCase{"companions_alone_are_not_tk",
                    {{"tcl", tcl_exports}, {"half_tk", without(tk86_exports, "Tk_PhotoPutBlock")}},
                    "Could not find Tk routines"},
        FailureCase{"tcl_lacks_append_result",
                    {libc, {"tcl", without(tcl_exports, "Tcl_AppendResult")}, later},
                    "Cannot load function Tcl_AppendResult"},
        FailureCase{"tcl_lacks_pkg_present",
                    {libc, {"tcl", without(tcl_exports, "Tcl_PkgPresentEx")}, later},
                    "Cannot load function Tcl_PkgPresentEx"},
        FailureCase{"tcl_lacks_save_interp_state",
                    {libc, {"tcl", without(tcl_exports, "Tcl_SaveInterpState")}, later},
                    "Cannot load function Tcl_SaveInterpState"},
        FailureCase{"tcl_lacks_restore_interp_state",
                    {libc, {"tcl", without(tcl_exports, "Tcl_RestoreInterpState")}, later},
                    "Cannot load function Tcl_RestoreInterpState"},
        FailureCase{"tk_lacks_get_image",
                    {{"tcl", tcl_exports}, {"tk", without(tk86_exports, "Tk_PhotoGetImage")}, later},
                    "Cannot load function Tk_PhotoGetImage"},
        FailureCase{"tk_lacks_find_photo",
                    {{"tcl", tcl_exports}, {"tk", without(tk86_exports, "Tk_FindPhoto")}, later},
                    "Cannot load function Tk_FindPhoto"},
        FailureCase{"tk_lacks_main_window",
                    {{"tcl", tcl_exports}, {"tk", without(tk86_exports, "Tk_MainWindow")}, later},
                    "Cannot load function Tk_MainWindow"},
        FailureCase{"legacy_tk_lacks_main_window",
                    {{"tcl", tcl_exports}, {"tk", without(tk84_exports, "Tk_MainWindow")}, later},
                    "Cannot load function Tk_MainWindow"},
        FailureCase{"tk_lacks_get_image_before_tcl",
                    {{"tk", without(tk86_exports, "Tk_PhotoGetImage")}, later},
                    "Cannot load function Tk_PhotoGetImage"},
        FailureCase{"legacy_tk_lacks_set_size",
                    {{"tcl", tcl_exports}, {"tk", without(tk84_exports, "Tk_PhotoSetSize")}, later},
                    "Cannot load function Tk_PhotoSetSize"}),
    case_id<FailureCase>);

// A process in which discovery must succeed. The result is judged mostly by the lookups made:
// which module was examined for each library, and which names were left alone.
struct SuccessCase {
    const char *id;
    std::vector<FakeModule> modules;
    std::string tcl;  // the module examined as Tcl
    std::string tk;   // and as Tk
    int legacy_put_block;
    // Entries are prefixes for looked_up: "later:" forbids any lookup in that module,
    // "tk:Tk_Interp" just the one.
    Names never_looked_up;  // "module:routine" or "module:"
};

void PrintTo(const SuccessCase &c, std::ostream *out) { *out << c.id; }

class DiscoverySuccess : public testing::TestWithParam<SuccessCase> {};

TEST_P(DiscoverySuccess, ExaminesTheFirstExportersAndStops) {
    const SuccessCase &c = GetParam();
    fake_process = c.modules;
    lookups.clear();
    const DiscoveryResult result = find_routines(fake_seam);
    ASSERT_TRUE(result.found) << result.message;
    // The Tcl 9 list is used for either version, since it holds the routines that both export and
    // discovery requires.
    for (const std::string &routine : tcl9_exports) EXPECT_TRUE(looked_up(c.tcl + ":" + routine)) << routine;
    for (const std::string routine : {"Tk_PhotoPutBlock", "Tk_PhotoGetImage", "Tk_FindPhoto", "Tk_MainWindow"})
        EXPECT_TRUE(looked_up(c.tk + ":" + routine)) << routine;
    // The equality checks both directions: a legacy Tk must be asked for Tk_PhotoSetSize, and a
    // newer one must not be, even though its export list has it.
    EXPECT_EQ(looked_up(c.tk + ":Tk_PhotoSetSize"), c.legacy_put_block == 1) << "only the legacy form needs it";
    for (const std::string &lookup : c.never_looked_up) EXPECT_FALSE(looked_up(lookup)) << lookup;
}

// The form of the put call follows from the marker names: a Tk with Tk_PhotoPutBlock_Panic or with
// Tk_Interp gives 0, and one with neither gives 1. When the first marker is present, the second is
// not looked up. In the last case tk_copy stands before tcl, so the scan still passes it while
// looking for Tcl; the Tk found earlier must be kept, and tk_copy not asked for its put routine.
INSTANTIATE_TEST_SUITE_P(
    Table, DiscoverySuccess,
    testing::Values(
        SuccessCase{"tk86_with_panic_name",
                    {libc, {"tcl", tcl_exports}, {"tk", tk86_exports}},
                    "tcl", "tk", 0, {"tk:Tk_PhotoSetSize", "tk:Tk_Interp"}},
        SuccessCase{"tk9_with_tk_interp_only",
                    {libc, {"tcl", tcl_exports}, {"tk", tk9_exports}},
                    "tcl", "tk", 0, {"tk:Tk_PhotoSetSize"}},
        SuccessCase{"tcl9_without_get_string_result",
                    {libc, {"tcl90", tcl9_exports}, {"tcl9tk90", tk9_exports}},
                    "tcl90", "tcl9tk90", 0, {"tcl90:Tcl_GetStringResult"}},
        SuccessCase{"tk84_legacy_form",
                    {libc, {"tcl", tcl_exports}, {"tk", tk84_exports}},
                    "tcl", "tk", 1, {}},
        SuccessCase{"one_module_exports_both",
                    {libc, {"tcltk", joined(tcl_exports, tk86_exports)}, later},
                    "tcltk", "tcltk", 0, {"later:"}},
        SuccessCase{"tk_listed_before_tcl",
                    {{"tk", tk84_exports}, libc, {"tcl", tcl_exports}},
                    "tcl", "tk", 1, {}},
        SuccessCase{"first_exporters_win_and_the_scan_stops",
                    {{"tcl", tcl_exports}, {"tk", tk86_exports}, {"tcl_copy", tcl_exports}, later},
                    "tcl", "tk", 0, {"tcl_copy:", "later:"}},
        SuccessCase{"tk_found_once_is_not_replaced",
                    {{"tk", tk9_exports}, {"tk_copy", tk84_exports}, {"tcl", tcl_exports}},
                    "tcl", "tk", 0, {"tk_copy:Tk_PhotoPutBlock"}}),
    case_id<SuccessCase>);

// --- binding an interpreter to its own Tcl and Tk ------------------------------

// A fake interpreter: Tcl's head (its stub table), the stub table of the Tk
// present in it (or null) and its result, which the fake Tcl routines read
// and write.
struct FakeInterp {
    // The head must stay the first member: the address of the whole record is passed as a
    // Tcl_Interp pointer, and the stub table is read from the record's start.
    Tcl_InterpHead head;
    const void *tk_stub_table;
    std::string result;
    // Saving pushes and restoring pops, so an empty vector after binding shows that each save had
    // its restore.
    std::vector<std::string> saved;  // results kept aside by Tcl_SaveInterpState
    const char *tcl_version = "8.6.13";  // null: the package Tcl is not present
};

// Valid only for pointers that came from a FakeInterp in the first place, as the one in the
// Binding test does.
FakeInterp &fake(Tcl_Interp *interp) { return *reinterpret_cast<FakeInterp *>(interp); }

// The stub tables: static data of each fake library; Tcl's begin with their
// stub magic.
const int tcl86_stubs = tcl8_stub_magic, tcl90_stubs = tcl9_stub_magic, tk86_stubs = 186, tk90_stubs = 190,
          stray_data = 0;

// The routines binding calls, one set per fake Tcl library, each logging
// "library:routine" so a call shows which library answered.
const char *const tcl_names[] = {"tcl86", "tcl90", "tcltk"};

// The template argument is an index into tcl_names. Each library thus has a function of its own,
// with its own address and log name, so a call through the wrong library's table shows up in the
// log.
template <int Tcl>
const char *fake_pkg_present(Tcl_Interp *interp, const char *name, const char *version, int exact,
                             void *client_data) {
    lookups.push_back(std::string(tcl_names[Tcl]) + ":call Tcl_PkgPresentEx " + name);
    // Null and 0 ask for whatever version is present, so the answer tells the version and does not
    // test for one.
    EXPECT_EQ(version, nullptr);
    EXPECT_EQ(exact, 0);
    if (std::string(name) == "Tcl") {
        // A failed question overwrites the interpreter's result. The Binding test starts with
        // "before" and expects it back, so it notices a caller that does not restore the state.
        if (fake(interp).tcl_version == nullptr) fake(interp).result = "package Tcl is not present";
        return fake(interp).tcl_version;
    }
    EXPECT_STREQ(name, "Tk");
    // As with a missing Tcl, the result is overwritten and client_data is left untouched; the
    // caller can go only by the null return.
    if (fake(interp).tk_stub_table == nullptr) {
        fake(interp).result = "package Tk is not present";
        return nullptr;
    }
    *static_cast<const void **>(client_data) = fake(interp).tk_stub_table;
    // A successful question changes the result as well, so the state has to be restored on both
    // paths.
    fake(interp).result.clear();  // as Tcl 8.6 does
    return "9.0.1";
}

// The state is the address of the newest saved string. Another save may move the vector's strings,
// so a state holds only until the next save.
template <int Tcl>
Tcl_InterpState fake_save_interp_state(Tcl_Interp *interp, int status) {
    lookups.push_back(std::string(tcl_names[Tcl]) + ":call Tcl_SaveInterpState");
    EXPECT_EQ(status, TCL_OK);
    fake(interp).saved.push_back(fake(interp).result);
    return reinterpret_cast<Tcl_InterpState>(&fake(interp).saved.back());
}

template <int Tcl>
int fake_restore_interp_state(Tcl_Interp *interp, Tcl_InterpState state) {
    lookups.push_back(std::string(tcl_names[Tcl]) + ":call Tcl_RestoreInterpState");
    // The state must be the one saved last. This fails when states are restored out of order, or
    // when one library is given something that is not a saved state.
    EXPECT_EQ(reinterpret_cast<std::string *>(state), &fake(interp).saved.back());
    // The string is copied out before pop_back destroys it.
    fake(interp).result = fake(interp).saved.back();
    fake(interp).saved.pop_back();
    return TCL_OK;
}

// The keys must be spelt as in the export lists, because fake_address consults this map only after
// it has found the routine among the exports.
template <int Tcl>
std::map<std::string, RoutineAddress> tcl_callables() {
    return {{"Tcl_PkgPresentEx", reinterpret_cast<RoutineAddress>(fake_pkg_present<Tcl>)},
            {"Tcl_SaveInterpState", reinterpret_cast<RoutineAddress>(fake_save_interp_state<Tcl>)},
            {"Tcl_RestoreInterpState", reinterpret_cast<RoutineAddress>(fake_restore_interp_state<Tcl>)}};
}

// The index given to tcl_callables must be the place of the module's name in tcl_names, 0 for
// tcl86 and 1 for tcl90, since the Binding test builds the expected call log from the module's
// name. Index 2 serves the single module tcltk.
const FakeModule tcl86{"tcl86", tcl_exports, tcl_callables<0>(), {&tcl86_stubs}};
const FakeModule tcl90{"tcl90", tcl9_exports, tcl_callables<1>(), {&tcl90_stubs}};
const FakeModule tk86{"tk86", tk86_exports, {}, {&tk86_stubs}};
const FakeModule tk90{"tk90", tk9_exports, {}, {&tk90_stubs}};
// Shares its stub table with tk86, so a case must list only one of the two; otherwise the first in
// the process would be taken as the holder.
const FakeModule tk84{"tk84", tk84_exports, {}, {&tk86_stubs}};

// Only the exports change. The module keeps its stub table and callables, so it is still found as
// the interpreter's library and then lacks the routine, which is what the "its_..." cases need.
FakeModule with(FakeModule module, Names exports) {
    module.exports = std::move(exports);
    return module;
}

// A case has one of three outcomes. An empty tcl means refusal before any call; a tcl together
// with a message means refusal after the Tcl was asked something; a null message means success,
// where an empty tk stands for an interpreter without Tk.
struct BindCase {
    const char *id;
    std::vector<FakeModule> modules;
    const void *interp_stubs;  // the interpreter's stub table
    const void *tk_stubs;      // its Tk package's client data; null: no Tk
    std::string tcl;           // the module the Tcl entries must come from; "" if refused
    std::string tk;            // and the Tk entries; "" for none
    int legacy_put_block;
    const char *message;       // when refused
    // Cases that leave this out get 8.6.13 even with a Tcl 9 stub table: what the interpreter says
    // and which library it belongs to are set independently here. The version cases give it
    // explicitly.
    const char *tcl_version = "8.6.13";  // what the interpreter says; null: nothing
};

void PrintTo(const BindCase &c, std::ostream *out) { *out << c.id; }

class Binding : public testing::TestWithParam<BindCase> {};

TEST_P(Binding, TakesTheLibrariesHoldingTheInterpretersStubTables) {
    const BindCase &c = GetParam();
    fake_process = c.modules;
    lookups.clear();
    // The inner braces fill the head, of which only the stub table matters here. "before" is the
    // result that must survive the binding.
    FakeInterp interp{{nullptr, nullptr, 0, c.interp_stubs}, c.tk_stubs, "before", {}, c.tcl_version};
    // Starting from zeros makes the later checks meaningful: an entry that binding does not fill
    // compares equal to 0, and has_tk is expected to be false.
    RoutineTable table{};
    const DiscoveryResult result = bind_interpreter(fake_seam, reinterpret_cast<Tcl_Interp *>(&interp), table);
    // Checked ahead of the branches, so it holds for refused interpreters as well as for bound
    // ones.
    EXPECT_EQ(interp.result, "before") << "the interpreter's result is left as it was";
    EXPECT_TRUE(interp.saved.empty());
    if (c.tcl.empty()) {
        EXPECT_FALSE(result.found);
        EXPECT_STREQ(result.message, c.message);
        // Looking up exports is allowed before a refusal; calling them is not. A lookup is logged
        // as "tcl86:Tcl_PkgPresentEx" and a call as "tcl86:call Tcl_PkgPresentEx Tcl", so ":call "
        // picks out the calls.
        EXPECT_FALSE(std::any_of(lookups.begin(), lookups.end(),
                                 [](const std::string &entry) { return entry.find(":call ") != std::string::npos; }))
            << "nothing of a Tcl may be called";
        return;
    }
    // Stops the test on a mismatch, because the entries compared below mean something only when
    // the outcome is the expected one.
    ASSERT_EQ(result.found, c.message == nullptr) << result.message;
    if (!result.found) {
        EXPECT_STREQ(result.message, c.message);
        // A refusal after the Tcl was found must not leave a usable Tk in the table, even where
        // the Tk's module was found and just one routine is missing.
        EXPECT_FALSE(has_tk(table.tk));
        return;
    }
    // The expected address comes from the module the case names, so the same routine taken from
    // another loaded Tcl fails here. For the three callables it is the address of that library's
    // own template instance.
    EXPECT_EQ(address_of(table.tcl.create_command), fake_address(c.tcl, "Tcl_CreateCommand"));
    EXPECT_EQ(address_of(table.tcl.append_result), fake_address(c.tcl, "Tcl_AppendResult"));
    EXPECT_EQ(address_of(table.tcl.pkg_present), fake_address(c.tcl, "Tcl_PkgPresentEx"));
    EXPECT_EQ(address_of(table.tcl.save_interp_state), fake_address(c.tcl, "Tcl_SaveInterpState"));
    EXPECT_EQ(address_of(table.tcl.restore_interp_state), fake_address(c.tcl, "Tcl_RestoreInterpState"));
    // Only the interpreter's own Tcl is asked about Tk, its state kept aside meanwhile.
    std::vector<std::string> calls;
    // Export lookups are dropped and the calls keep their order.
    std::copy_if(lookups.begin(), lookups.end(), std::back_inserter(calls),
                 [](const std::string &entry) { return entry.find(":call ") != std::string::npos; });
    // Each question has a save and a restore of its own, and the version is asked before Tk. The
    // order is compared exactly, so one shared save around both questions would fail. It is the
    // same for an interpreter without Tk, which can be known only by asking.
    EXPECT_EQ(calls, Names({c.tcl + ":call Tcl_SaveInterpState", c.tcl + ":call Tcl_PkgPresentEx Tcl",
                            c.tcl + ":call Tcl_RestoreInterpState", c.tcl + ":call Tcl_SaveInterpState",
                            c.tcl + ":call Tcl_PkgPresentEx Tk", c.tcl + ":call Tcl_RestoreInterpState"}));
    // An interpreter with Tcl alone is bound successfully, with its Tk entries left null.
    if (c.tk.empty()) {
        EXPECT_FALSE(has_tk(table.tk));
        EXPECT_EQ(address_of(table.tk.main_window), 0u);
        EXPECT_EQ(address_of(table.tk.put_block), 0u);
        return;
    }
    ASSERT_TRUE(has_tk(table.tk));
    EXPECT_EQ(address_of(table.tk.find_photo), fake_address(c.tk, "Tk_FindPhoto"));
    EXPECT_EQ(address_of(table.tk.main_window), fake_address(c.tk, "Tk_MainWindow"));
    EXPECT_EQ(address_of(table.tk.photo_get_image), fake_address(c.tk, "Tk_PhotoGetImage"));
    EXPECT_EQ(table.tk.legacy_put_block, c.legacy_put_block);
    const std::uintptr_t put_block = fake_address(c.tk, "Tk_PhotoPutBlock");
    // Both forms come from the export Tk_PhotoPutBlock but are kept under differently typed
    // members; the flag says which one to read.
    EXPECT_EQ(c.legacy_put_block ? address_of(table.tk.put_block_legacy) : address_of(table.tk.put_block), put_block);
}

// The first cases load two versions together in various orders, so taking the first exporter would
// bind the wrong library. The image case uses 2 * 0x10000 + 0x8000 = 0x28000, inside tcl86 as the
// second module, where the seam's memory reads as Tcl 8's magic. The version cases pin down how
// the text is read: 8.6, 8.6b1 and 8.6.13 count as 8.6, while 8.60 does not, so comparing only the
// first three characters would be wrong.
INSTANTIATE_TEST_SUITE_P(
    Table, Binding,
    testing::Values(
        BindCase{"tk9_interpreter_when_a_tcl86_came_first", {libc, tcl86, tcl90, tk90},
                 &tcl90_stubs, &tk90_stubs, "tcl90", "tk90", 0, nullptr},
        BindCase{"tk9_interpreter_when_tk86_came_first", {tcl86, tk86, tcl90, tk90},
                 &tcl90_stubs, &tk90_stubs, "tcl90", "tk90", 0, nullptr},
        BindCase{"tk86_interpreter_when_tk9_came_first", {tcl90, tk90, tcl86, tk86},
                 &tcl86_stubs, &tk86_stubs, "tcl86", "tk86", 0, nullptr},
        BindCase{"tk9_listed_before_its_tcl", {tk90, tcl86, tcl90},
                 &tcl90_stubs, &tk90_stubs, "tcl90", "tk90", 0, nullptr},
        BindCase{"tcl_only_interpreter", {tcl86, tk86, tcl90, tk90},
                 &tcl90_stubs, nullptr, "tcl90", "", 0, nullptr},
        BindCase{"stub_table_anywhere_in_the_image", {libc, tcl86, tk86},
                 reinterpret_cast<const void *>(2 * image_size + 0x8000), &tk86_stubs, "tcl86", "tk86", 0, nullptr},
        BindCase{"one_module_is_both", {{"tcltk", joined(tcl_exports, tk86_exports), tcl_callables<2>(),
                                         {&tcl86_stubs, &tk86_stubs}}},
                 &tcl86_stubs, &tk86_stubs, "tcltk", "tcltk", 0, nullptr},
        BindCase{"legacy_tk", {tcl86, tk84}, &tcl86_stubs, &tk86_stubs, "tcl86", "tk84", 1, nullptr},
        // Refused before anything of a Tcl is called.
        BindCase{"stub_table_in_no_module", {libc, tcl86, tk86}, &stray_data, &tk86_stubs, "", "", 0,
                 "the interpreter's stub table lies in no loaded module: its Tcl library is unknown"},
        BindCase{"no_stub_table", {libc, tcl86, tk86}, nullptr, &tk86_stubs, "", "", 0,
                 "the interpreter's stub table lies in no loaded module: its Tcl library is unknown"},
        BindCase{"stub_table_in_a_module_that_is_not_tcl", {{"libc", {"malloc"}, {}, {&tcl86_stubs}}, tcl90, tk90},
                 &tcl86_stubs, &tk86_stubs, "", "", 0,
                 "the module holding the interpreter's stub table is not a Tcl library"},
        BindCase{"stub_table_in_a_tk", {tk86, tcl86}, &tk86_stubs, &tk86_stubs, "", "", 0,
                 "the module holding the interpreter's stub table is not a Tcl library"},
        BindCase{"stub_table_without_the_magic", {libc, {"tcl86", tcl_exports, tcl_callables<0>(), {&stray_data}}},
                 &stray_data, nullptr, "", "", 0,
                 "the interpreter's stub table does not begin with Tcl's stub magic: this is no Tcl interpreter"},
        BindCase{"its_tcl_lacks_pkg_present", {with(tcl90, without(tcl9_exports, "Tcl_PkgPresentEx")), tcl86},
                 &tcl90_stubs, nullptr, "", "", 0, "Cannot load function Tcl_PkgPresentEx"},
        BindCase{"its_tcl_lacks_restore", {with(tcl90, without(tcl9_exports, "Tcl_RestoreInterpState")), tcl86},
                 &tcl90_stubs, nullptr, "", "", 0, "Cannot load function Tcl_RestoreInterpState"},
        // Refused after asking the interpreter's Tcl for its version, and
        // taken for each form of a supported one.
        BindCase{"tcl85", {tcl86, tk86}, &tcl86_stubs, &tk86_stubs, "tcl86", "", 0,
                 "the interpreter runs Tcl 8.5.19; the photo bridge supports Tcl 8.6 and 9.0 only", "8.5.19"},
        BindCase{"tcl91", {tcl90, tk90}, &tcl90_stubs, &tk90_stubs, "tcl90", "", 0,
                 "the interpreter runs Tcl 9.1.0; the photo bridge supports Tcl 8.6 and 9.0 only", "9.1.0"},
        BindCase{"tcl8_60", {tcl86, tk86}, &tcl86_stubs, &tk86_stubs, "tcl86", "", 0,
                 "the interpreter runs Tcl 8.60; the photo bridge supports Tcl 8.6 and 9.0 only", "8.60"},
        BindCase{"tcl_version_unknown", {tcl86, tk86}, &tcl86_stubs, &tk86_stubs, "tcl86", "", 0,
                 "the interpreter does not say which version of Tcl it runs", nullptr},
        BindCase{"tcl86_beta", {tcl86, tk86}, &tcl86_stubs, &tk86_stubs, "tcl86", "tk86", 0, nullptr, "8.6b1"},
        BindCase{"tcl86_without_patch_level", {tcl86, tk86}, &tcl86_stubs, &tk86_stubs, "tcl86", "tk86", 0, nullptr,
                 "8.6"},
        BindCase{"tcl90", {tcl90, tk90}, &tcl90_stubs, &tk90_stubs, "tcl90", "tk90", 0, nullptr, "9.0.1"},
        // Refused after asking the interpreter's Tcl about Tk.
        BindCase{"tk_stub_table_in_no_module", {tcl86, tk86}, &tcl86_stubs, &stray_data, "tcl86", "", 0,
                 "the stub table of the interpreter's Tk package lies in no loaded module: "
                 "its Tk library is unknown"},
        BindCase{"tk_stub_table_in_a_module_that_is_not_tk", {tcl86, tk86, {"other", {"filler"}, {}, {&tk90_stubs}}},
                 &tcl86_stubs, &tk90_stubs, "tcl86", "", 0,
                 "the module holding the stub table of the interpreter's Tk package is not a Tk library"},
        BindCase{"its_tk_lacks_main_window", {tcl90, with(tk90, without(tk9_exports, "Tk_MainWindow")), tk86},
                 &tcl90_stubs, &tk90_stubs, "tcl90", "", 0, "Cannot load function Tk_MainWindow"}),
    case_id<BindCase>);

// How many Tk main windows the calling thread runs, as one fake Tk says.
template <int windows>
int fake_main_window_count() {
    // The number is part of the type because the seam hands out plain function pointers, which can
    // carry no data.
    return windows;
}

// Adds the count routine to a copy of the module. It needs both entries: without the export it is
// not found, and without the callable it would resolve to a fake address that cannot be called.
template <int windows>
FakeModule counting(FakeModule module) {
    // Appended at the end, so the fake addresses of the other exports stay as they were.
    module.exports.push_back("Tk_GetNumMainWindows");
    module.callable["Tk_GetNumMainWindows"] = reinterpret_cast<RoutineAddress>(fake_main_window_count<windows>);
    return module;
}

// A set of loaded modules and whether thread_runs_tk must say that the calling thread has Tk
// windows.
struct ThreadCase {
    const char *id;
    std::vector<FakeModule> modules;
    bool runs_tk;
};

void PrintTo(const ThreadCase &c, std::ostream *out) { *out << c.id; }

class ThreadRunsTk : public testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadRunsTk, AsksEveryTkLibraryAndNoInterpreter) {
    fake_process = GetParam().modules;
    lookups.clear();
    EXPECT_EQ(thread_runs_tk(fake_seam), GetParam().runs_tk);
    for (const std::string &entry : lookups) {
        // Just the name that marks a Tk and the count routine may be looked up; any Tcl routine in
        // the log fails the test. The leading colon makes the whole routine name count, so
        // Tk_PhotoPutBlock_Panic would not pass.
        EXPECT_TRUE(entry.ends_with(":Tk_PhotoPutBlock") || entry.ends_with(":Tk_GetNumMainWindows")) << entry;
    }
}

// One Tk with a count above zero is enough, wherever it stands in the list. A Tk without the count
// routine also gives true, since it cannot rule windows out. A count of 3 from a module that is no
// Tk is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, ThreadRunsTk,
    testing::Values(ThreadCase{"no_tk", {libc, tcl86}, false},
                    ThreadCase{"tk_without_windows_here", {tcl86, counting<0>(tk86)}, false},
                    ThreadCase{"tk_with_a_window_here", {tcl86, counting<1>(tk86)}, true},
                    ThreadCase{"the_second_tk_with_windows_here", {tcl86, counting<0>(tk86), tcl90, counting<2>(tk90)},
                               true},
                    ThreadCase{"a_tk_that_cannot_say", {tcl86, counting<0>(tk86), tk90}, true},
                    ThreadCase{"a_count_outside_any_tk", {tcl86, counting<3>(FakeModule{"other", {"filler"}})}, false}),
    case_id<ThreadCase>);

// Addresses of no interpreter, as a careless caller gives them (a window id,
// a small number, -1): refused before anything is read of them but by the
// seam's read_memory, and nothing is looked up or called.
class NoInterpreter : public testing::TestWithParam<std::uintptr_t> {};

TEST_P(NoInterpreter, IsRefusedWithoutReadingIt) {
    // A complete Tcl and Tk are loaded, so the refusal can come only from the address and not from
    // a missing library.
    fake_process = {tcl86, tk86};
    lookups.clear();
    RoutineTable table{};
    const DiscoveryResult result = bind_interpreter(fake_seam, reinterpret_cast<Tcl_Interp *>(GetParam()), table);
    EXPECT_FALSE(result.found);
    EXPECT_STREQ(result.message, "no Tcl interpreter at this address: it is not readable memory");
    // The address is checked before the modules are searched, so not even an export lookup is
    // logged.
    EXPECT_TRUE(lookups.empty());
}

// With two modules the fake images span 0x10000 up to 0x30000. 1 and 4096 lie below that and the
// other two far above, so read_fake_memory passes each to the platform's read_memory, which has to
// report failure. The shift by 48 needs a 64-bit uintptr_t.
INSTANTIATE_TEST_SUITE_P(Table, NoInterpreter,
                         testing::Values(std::uintptr_t{1}, std::uintptr_t{4096}, ~std::uintptr_t{0},
                                         std::uintptr_t{1} << 48));

}  // namespace
}  // namespace pixtra
