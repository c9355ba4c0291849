#include "discovery.h"

#include <cstdio>

namespace pixtra {
namespace {

// What one module turned out to be for one of the two libraries.
enum class Examined { other_module, found, incomplete };

DiscoveryResult failed(const char *format, const char *name) {
    DiscoveryResult result{false, ""};
    std::snprintf(result.message, sizeof result.message, format, name);
    return result;
}

// Looks `name` up in `module` into the table entry; true when exported.
template <typename Routine>
bool look_up(const ModuleSeam &seam, ModuleHandle module, const char *name, Routine &entry) {
    entry = reinterpret_cast<Routine>(seam.find_export(module, name));
    return entry != nullptr;
}

// A Tcl library exports Tcl_CreateCommand; the routines besides it are all
// exported by Tcl 8.6 and 9.0 alike (Tcl 9 has no Tcl_GetStringResult).
Examined take_tcl(const ModuleSeam &seam, ModuleHandle module, RoutineTable &table, const char *&missing) {
    if (!look_up(seam, module, "Tcl_CreateCommand", table.create_command)) return Examined::other_module;
    missing = "Tcl_AppendResult";
    if (!look_up(seam, module, missing, table.append_result)) return Examined::incomplete;
    missing = "Tcl_PkgPresentEx";
    if (!look_up(seam, module, missing, table.pkg_present)) return Examined::incomplete;
    missing = "Tcl_SaveInterpState";
    if (!look_up(seam, module, missing, table.save_interp_state)) return Examined::incomplete;
    missing = "Tcl_RestoreInterpState";
    if (!look_up(seam, module, missing, table.restore_interp_state)) return Examined::incomplete;
    return Examined::found;
}

// A Tk library exports Tk_PhotoPutBlock. Tk 8.5 and later take the
// interpreter first there; all of them export Tk_Interp, and all but Tk 9
// Tk_PhotoPutBlock_Panic too. A Tk with neither is older and has the legacy
// form, with Tk_PhotoSetSize to go with it.
Examined take_tk(const ModuleSeam &seam, ModuleHandle module, RoutineTable &table, const char *&missing) {
    RoutineAddress put_block = seam.find_export(module, "Tk_PhotoPutBlock");
    if (put_block == nullptr) return Examined::other_module;
    missing = "Tk_PhotoGetImage";
    if (!look_up(seam, module, missing, table.photo_get_image)) return Examined::incomplete;
    missing = "Tk_FindPhoto";
    if (!look_up(seam, module, missing, table.find_photo)) return Examined::incomplete;
    missing = "Tk_MainWindow";
    if (!look_up(seam, module, missing, table.main_window)) return Examined::incomplete;
    const bool interpreter_form = seam.find_export(module, "Tk_PhotoPutBlock_Panic") != nullptr ||
                                  seam.find_export(module, "Tk_Interp") != nullptr;
    table.legacy_put_block = interpreter_form ? 0 : 1;
    if (interpreter_form) {
        table.put_block = reinterpret_cast<PutBlockRoutine>(put_block);
        return Examined::found;
    }
    table.put_block_legacy = reinterpret_cast<LegacyPutBlockRoutine>(put_block);
    missing = "Tk_PhotoSetSize";
    if (!look_up(seam, module, missing, table.set_size_legacy)) return Examined::incomplete;
    return Examined::found;
}

// Whether Tk is present in the interpreter, and the stub table it gave as
// its package's client data. Tcl_PkgPresentEx leaves an error in the result
// when Tk is absent (and Tcl 8.6 resets the result when it is present), so
// the interpreter's state is kept aside and put back.
bool tk_package(const RoutineTable &tcl, Tcl_Interp *interp, const void *&stub_table) {
    void *client_data = nullptr;
    const Tcl_InterpState state = tcl.save_interp_state(interp, TCL_OK);
    const char *version = tcl.pkg_present(interp, "Tk", nullptr, 0, &client_data);
    tcl.restore_interp_state(interp, state);
    stub_table = client_data;
    return version != nullptr;
}

void clear_tk(RoutineTable &table) {
    table.main_window = nullptr;
    table.find_photo = nullptr;
    table.photo_get_image = nullptr;
    table.put_block = nullptr;
    table.put_block_legacy = nullptr;
    table.set_size_legacy = nullptr;
    table.legacy_put_block = 0;
}

}  // namespace

DiscoveryResult find_routines(const ModuleSeam &seam, RoutineTable &table) {
    bool tcl_found = false;
    bool tk_found = false;
    for (ModuleHandle module : seam.list_modules()) {
        const char *missing = nullptr;
        if (!tcl_found) {
            const Examined tcl = take_tcl(seam, module, table, missing);
            if (tcl == Examined::incomplete) return failed("Cannot load function %s", missing);
            tcl_found = tcl == Examined::found;
        }
        if (!tk_found) {
            const Examined tk = take_tk(seam, module, table, missing);
            if (tk == Examined::incomplete) return failed("Cannot load function %s", missing);
            tk_found = tk == Examined::found;
        }
        if (tcl_found && tk_found) return {true, ""};
    }
    return failed("%s", tcl_found ? "Could not find Tk routines" : "Could not find Tcl routines");
}

DiscoveryResult bind_interpreter(const ModuleSeam &seam, Tcl_Interp *interp, RoutineTable &table) {
    table = RoutineTable{};
    const void *stub_table = reinterpret_cast<const Tcl_InterpHead *>(interp)->stub_table;
    const ModuleHandle tcl = stub_table != nullptr ? seam.module_holding(stub_table) : nullptr;
    if (tcl == nullptr)
        return failed("%s", "the interpreter's stub table lies in no loaded module: its Tcl library is unknown");
    const char *missing = nullptr;
    switch (take_tcl(seam, tcl, table, missing)) {
        case Examined::other_module:
            return failed("%s", "the module holding the interpreter's stub table is not a Tcl library");
        case Examined::incomplete:
            return failed("Cannot load function %s", missing);
        case Examined::found:
            break;
    }
    return bind_tk(seam, interp, table);
}

DiscoveryResult bind_tk(const ModuleSeam &seam, Tcl_Interp *interp, RoutineTable &table) {
    clear_tk(table);
    const void *stub_table = nullptr;
    if (!tk_package(table, interp, stub_table)) return {true, ""};
    const ModuleHandle tk = stub_table != nullptr ? seam.module_holding(stub_table) : nullptr;
    if (tk == nullptr)
        return failed("%s", "the stub table of the interpreter's Tk package lies in no loaded module: "
                            "its Tk library is unknown");
    const char *missing = nullptr;
    switch (take_tk(seam, tk, table, missing)) {
        case Examined::other_module:
            clear_tk(table);
            return failed("%s", "the module holding the stub table of the interpreter's Tk package "
                                "is not a Tk library");
        case Examined::incomplete:
            clear_tk(table);
            return failed("Cannot load function %s", missing);
        case Examined::found:
            break;
    }
    return {true, ""};
}

}  // namespace pixtra
