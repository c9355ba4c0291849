// Discovery over fake lists of loaded modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "case_id.h"
#include "discovery.h"

namespace pixtra {
namespace {

using Names = std::vector<std::string>;

struct FakeModule {
    std::string name;
    Names exports;
};

// The process the fake seam reports, and its log of lookups ("module:routine").
std::vector<FakeModule> fake_process;
Names lookups;

std::vector<ModuleHandle> list_fake_modules() {
    std::vector<ModuleHandle> modules;
    for (const FakeModule &module : fake_process) modules.push_back(&module);
    return modules;
}

// Every export has an address of its own, so each table entry tells where it came from.
std::uintptr_t fake_address(const std::string &module_name, const std::string &routine) {
    for (std::size_t m = 0; m < fake_process.size(); ++m) {
        const Names &exports = fake_process[m].exports;
        const auto found = std::find(exports.begin(), exports.end(), routine);
        if (fake_process[m].name == module_name && found != exports.end())
            return 0x10000 * (m + 1) + 0x10 * static_cast<std::size_t>(found - exports.begin() + 1);
    }
    return 0;
}

RoutineAddress find_fake_export(ModuleHandle handle, const char *routine) {
    const auto *module = static_cast<const FakeModule *>(handle);
    lookups.push_back(module->name + ":" + routine);
    return reinterpret_cast<RoutineAddress>(fake_address(module->name, routine));
}

const ModuleSeam fake_seam{list_fake_modules, find_fake_export};

template <typename Routine>
std::uintptr_t address_of(Routine entry) {
    return reinterpret_cast<std::uintptr_t>(entry);
}

Names joined(Names a, const Names &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Names without(Names names, const std::string &name) {
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    return names;
}

const Names tcl_exports = {"Tcl_CreateCommand", "Tcl_AppendResult", "Tcl_GetStringResult"};
const Names tk_common = {"Tk_PhotoPutBlock", "Tk_PhotoGetImage", "Tk_FindPhoto", "Tk_MainWindow", "Tk_PhotoSetSize"};
const Names tk86_exports = joined(tk_common, {"Tk_PhotoPutBlock_Panic", "Tk_Interp"});
const Names tk9_exports = joined(tk_common, {"Tk_Interp"});  // no Tk_PhotoPutBlock_Panic
const Names tk84_exports = tk_common;                        // neither: the legacy form
const FakeModule libc{"libc", {"malloc", "free"}};
// A module that would satisfy discovery on its own, placed after a broken one.
const FakeModule later{"later", joined(tcl_exports, tk86_exports)};

bool looked_up(const std::string &prefix) {
    return std::any_of(lookups.begin(), lookups.end(),
                       [&](const std::string &entry) { return entry.rfind(prefix, 0) == 0; });
}

struct FailureCase {
    const char *id;
    std::vector<FakeModule> modules;
    const char *message;
};

void PrintTo(const FailureCase &c, std::ostream *out) { *out << c.id; }

class DiscoveryFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(DiscoveryFailure, FailsWithItsMessageWithoutLookingFurther) {
    fake_process = GetParam().modules;
    lookups.clear();
    RoutineTable table{};
    const DiscoveryResult result = find_routines(fake_seam, table);
    EXPECT_FALSE(result.found);
    EXPECT_STREQ(result.message, GetParam().message);
    EXPECT_FALSE(looked_up("later:")) << "a missing companion routine must fail at once";
}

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
        FailureCase{"tcl_lacks_get_string_result",
                    {libc, {"tcl", without(tcl_exports, "Tcl_GetStringResult")}, later},
                    "Cannot load function Tcl_GetStringResult"},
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

struct SuccessCase {
    const char *id;
    std::vector<FakeModule> modules;
    std::string tcl;  // the module the Tcl entries must come from
    std::string tk;   // and the Tk entries
    int legacy_put_block;
    Names never_looked_up;  // "module:routine" or "module:"
};

void PrintTo(const SuccessCase &c, std::ostream *out) { *out << c.id; }

class DiscoverySuccess : public testing::TestWithParam<SuccessCase> {};

TEST_P(DiscoverySuccess, FillsTheTableFromTheFirstExporters) {
    const SuccessCase &c = GetParam();
    fake_process = c.modules;
    lookups.clear();
    RoutineTable table{};
    const DiscoveryResult result = find_routines(fake_seam, table);
    ASSERT_TRUE(result.found) << result.message;

    EXPECT_EQ(address_of(table.create_command), fake_address(c.tcl, "Tcl_CreateCommand"));
    EXPECT_EQ(address_of(table.append_result), fake_address(c.tcl, "Tcl_AppendResult"));
    EXPECT_EQ(address_of(table.get_string_result), fake_address(c.tcl, "Tcl_GetStringResult"));
    EXPECT_EQ(address_of(table.find_photo), fake_address(c.tk, "Tk_FindPhoto"));
    EXPECT_EQ(address_of(table.main_window), fake_address(c.tk, "Tk_MainWindow"));
    EXPECT_EQ(address_of(table.photo_get_image), fake_address(c.tk, "Tk_PhotoGetImage"));
    EXPECT_EQ(table.legacy_put_block, c.legacy_put_block);
    const std::uintptr_t put_block = fake_address(c.tk, "Tk_PhotoPutBlock");
    if (c.legacy_put_block) {
        EXPECT_EQ(address_of(table.put_block), 0u);
        EXPECT_EQ(address_of(table.put_block_legacy), put_block);
        EXPECT_EQ(address_of(table.set_size_legacy), fake_address(c.tk, "Tk_PhotoSetSize"));
    } else {
        EXPECT_EQ(address_of(table.put_block), put_block);
        EXPECT_EQ(address_of(table.put_block_legacy), 0u);
        EXPECT_EQ(address_of(table.set_size_legacy), 0u);
    }
    for (const std::string &lookup : c.never_looked_up) EXPECT_FALSE(looked_up(lookup)) << lookup;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiscoverySuccess,
    testing::Values(
        SuccessCase{"tk86_with_panic_name",
                    {libc, {"tcl", tcl_exports}, {"tk", tk86_exports}},
                    "tcl", "tk", 0, {"tk:Tk_PhotoSetSize", "tk:Tk_Interp"}},
        SuccessCase{"tk9_with_tk_interp_only",
                    {libc, {"tcl", tcl_exports}, {"tk", tk9_exports}},
                    "tcl", "tk", 0, {"tk:Tk_PhotoSetSize"}},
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

}  // namespace
}  // namespace pixtra
