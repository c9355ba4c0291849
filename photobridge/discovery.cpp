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

// The first module exporting Tcl_CreateCommand is the Tcl library.
Examined take_tcl(const ModuleSeam &seam, ModuleHandle module, RoutineTable &table, const char *&missing) {
    if (!look_up(seam, module, "Tcl_CreateCommand", table.create_command)) return Examined::other_module;
    missing = "Tcl_AppendResult";
    if (!look_up(seam, module, missing, table.append_result)) return Examined::incomplete;
    missing = "Tcl_GetStringResult";
    if (!look_up(seam, module, missing, table.get_string_result)) return Examined::incomplete;
    return Examined::found;
}

// The first module exporting Tk_PhotoPutBlock is the Tk library. Tk 8.5 and
// later take the interpreter first there; all of them export Tk_Interp, and
// all but Tk 9 Tk_PhotoPutBlock_Panic too. A Tk with neither is older and
// has the legacy form, with Tk_PhotoSetSize to go with it.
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

}  // namespace pixtra
