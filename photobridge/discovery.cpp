#include "discovery.h"

#include <cstdio>
#include <cstring>

namespace pixtra {
namespace {

// What one module turned out to be for one of the two libraries.
enum class Examined { other_module, found, incomplete };

DiscoveryResult failed(const char *format, const char *name) {
    DiscoveryResult result{false, ""};
    std::snprintf(result.message, sizeof result.message, format, name);
    return result;
}

// Looks routines up in one module into table entries, keeping the name of
// the first one that is not exported.
struct Lookup {
    const ModuleSeam &seam;
    ModuleHandle module;
    const char *missing = nullptr;

    template <typename Routine>
    bool operator()(const char *name, Routine &entry) {
        entry = reinterpret_cast<Routine>(seam.find_export(module, name));
        if (entry == nullptr && missing == nullptr) missing = name;
        return entry != nullptr;
    }
};

// A Tcl library exports Tcl_CreateCommand; the routines besides it are all
// exported by Tcl 8.6 and 9.0 alike (Tcl 9 has no Tcl_GetStringResult).
Examined take_tcl(Lookup &look_up, TclRoutines &tcl) {
    const RoutineAddress create_command = look_up.seam.find_export(look_up.module, "Tcl_CreateCommand");
    if (create_command == nullptr) return Examined::other_module;
    tcl.create_command = reinterpret_cast<CreateCommandRoutine>(create_command);
    const bool complete = look_up("Tcl_AppendResult", tcl.append_result) &&
                          look_up("Tcl_PkgPresentEx", tcl.pkg_present) &&
                          look_up("Tcl_SaveInterpState", tcl.save_interp_state) &&
                          look_up("Tcl_RestoreInterpState", tcl.restore_interp_state);
    return complete ? Examined::found : Examined::incomplete;
}

// A Tk library exports Tk_PhotoPutBlock. Tk 8.5 and later take the
// interpreter first there; all of them export Tk_Interp, and all but Tk 9
// Tk_PhotoPutBlock_Panic too. A Tk with neither is older and has the legacy
// form, with Tk_PhotoSetSize to go with it.
Examined take_tk(Lookup &look_up, TkRoutines &tk) {
    const ModuleSeam &seam = look_up.seam;
    const RoutineAddress put_block = seam.find_export(look_up.module, "Tk_PhotoPutBlock");
    if (put_block == nullptr) return Examined::other_module;
    if (!(look_up("Tk_PhotoGetImage", tk.photo_get_image) && look_up("Tk_FindPhoto", tk.find_photo) &&
          look_up("Tk_MainWindow", tk.main_window)))
        return Examined::incomplete;
    const bool interpreter_form = seam.find_export(look_up.module, "Tk_PhotoPutBlock_Panic") != nullptr ||
                                  seam.find_export(look_up.module, "Tk_Interp") != nullptr;
    tk.legacy_put_block = interpreter_form ? 0 : 1;
    if (interpreter_form) {
        tk.put_block = reinterpret_cast<PutBlockRoutine>(put_block);
        return Examined::found;
    }
    tk.put_block_legacy = reinterpret_cast<LegacyPutBlockRoutine>(put_block);
    return look_up("Tk_PhotoSetSize", tk.set_size_legacy) ? Examined::found : Examined::incomplete;
}

// The version of the package `name` present in the interpreter (null when
// absent) and its client data. Tcl_PkgPresentEx leaves an error in the
// result when the package is absent (and Tcl 8.6 resets the result when it
// is present), so the interpreter's state is kept aside and put back. The
// version text is Tcl's own, valid while the package stays provided.
const char *package_present(const TclRoutines &tcl, Tcl_Interp *interp, const char *name, const void *&client_data) {
    void *data = nullptr;
    const Tcl_InterpState state = tcl.save_interp_state(interp, TCL_OK);
    const char *version = tcl.pkg_present(interp, name, nullptr, 0, &data);
    tcl.restore_interp_state(interp, state);
    client_data = data;
    return version;
}

// Whether the version text is of Tcl `major.minor` (patch levels and
// letters such as "8.6b1" after it).
bool is_version(const char *version, const char *major_minor) {
    const std::size_t length = std::strlen(major_minor);
    return std::strncmp(version, major_minor, length) == 0 &&
           !(version[length] >= '0' && version[length] <= '9');
}

// Tcl's stub magic at the start of `stub_table`, read without faulting.
bool begins_with_stub_magic(const ModuleSeam &seam, const void *stub_table) {
    int magic = 0;
    return seam.read_memory(stub_table, &magic, sizeof magic) &&
           (magic == tcl8_stub_magic || magic == tcl9_stub_magic);
}

}  // namespace

DiscoveryResult find_routines(const ModuleSeam &seam) {
    bool tcl_found = false;
    bool tk_found = false;
    for (ModuleHandle module : seam.list_modules()) {
        Lookup look_up{seam, module};
        if (!tcl_found) {
            TclRoutines tcl{};
            const Examined examined = take_tcl(look_up, tcl);
            if (examined == Examined::incomplete) return failed("Cannot load function %s", look_up.missing);
            tcl_found = examined == Examined::found;
        }
        if (!tk_found) {
            TkRoutines tk{};
            const Examined examined = take_tk(look_up, tk);
            if (examined == Examined::incomplete) return failed("Cannot load function %s", look_up.missing);
            tk_found = examined == Examined::found;
        }
        if (tcl_found && tk_found) return {true, ""};
    }
    return failed("%s", tcl_found ? "Could not find Tk routines" : "Could not find Tcl routines");
}

DiscoveryResult bind_interpreter(const ModuleSeam &seam, Tcl_Interp *interp, RoutineTable &table) {
    table = RoutineTable{};
    Tcl_InterpHead head;
    if (!seam.read_memory(interp, &head, sizeof head))
        return failed("%s", "no Tcl interpreter at this address: it is not readable memory");
    const ModuleHandle module = head.stub_table != nullptr ? seam.module_holding(head.stub_table) : nullptr;
    if (module == nullptr)
        return failed("%s", "the interpreter's stub table lies in no loaded module: its Tcl library is unknown");
    Lookup look_up{seam, module};
    switch (take_tcl(look_up, table.tcl)) {
        case Examined::other_module:
            return failed("%s", "the module holding the interpreter's stub table is not a Tcl library");
        case Examined::incomplete:
            return failed("Cannot load function %s", look_up.missing);
        case Examined::found:
            break;
    }
    if (!begins_with_stub_magic(seam, head.stub_table))
        return failed("%s", "the interpreter's stub table does not begin with Tcl's stub magic: "
                            "this is no Tcl interpreter");
    const void *client_data = nullptr;
    const char *version = package_present(table.tcl, interp, "Tcl", client_data);
    if (version == nullptr) return failed("%s", "the interpreter does not say which version of Tcl it runs");
    if (!is_version(version, "8.6") && !is_version(version, "9.0"))
        return failed("the interpreter runs Tcl %.40s; the photo bridge supports Tcl 8.6 and 9.0 only", version);
    return bind_tk(seam, table.tcl, interp, table.tk);
}

bool thread_runs_tk(const ModuleSeam &seam) {
    for (ModuleHandle module : seam.list_modules()) {
        if (seam.find_export(module, "Tk_PhotoPutBlock") == nullptr) continue;
        const auto count = reinterpret_cast<MainWindowCountRoutine>(seam.find_export(module, "Tk_GetNumMainWindows"));
        if (count == nullptr || count() > 0) return true;  // a Tk that cannot say is taken at its word
    }
    return false;
}

DiscoveryResult bind_tk(const ModuleSeam &seam, const TclRoutines &tcl, Tcl_Interp *interp, TkRoutines &tk) {
    tk = TkRoutines{};
    const void *stub_table = nullptr;
    if (package_present(tcl, interp, "Tk", stub_table) == nullptr) return {true, ""};
    const ModuleHandle module = stub_table != nullptr ? seam.module_holding(stub_table) : nullptr;
    if (module == nullptr)
        return failed("%s", "the stub table of the interpreter's Tk package lies in no loaded module: "
                            "its Tk library is unknown");
    Lookup look_up{seam, module};
    TkRoutines found{};
    switch (take_tk(look_up, found)) {
        case Examined::other_module:
            return failed("%s", "the module holding the stub table of the interpreter's Tk package "
                                "is not a Tk library");
        case Examined::incomplete:
            return failed("Cannot load function %s", look_up.missing);
        case Examined::found:
            break;
    }
    tk = found;
    return {true, ""};
}

}  // namespace pixtra
