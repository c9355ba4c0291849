// Finding the Tcl and Tk routines among the modules loaded into the process:
// at import, whether a Tcl and a Tk library are loaded at all; at tkinit,
// the Tcl and Tk libraries of one interpreter. The search itself is platform
// independent; each platform supplies the operations of ModuleSeam
// (platform_elf.cpp, platform_windows.cpp, platform_darwin.cpp).
#pragma once

#include <cstddef>
#include <vector>

#include "routine_table.h"

namespace pixtra {

// Opaque: whatever the platform uses to name one loaded module.
using ModuleHandle = const void *;
// Any exported routine's address, before it is given its real type.
using RoutineAddress = void (*)();

struct ModuleSeam {
    // The modules loaded into the process, in the platform's order; empty
    // when the list cannot be had.
    std::vector<ModuleHandle> (*list_modules)();
    // The routine `name` as exported by `module` itself (not by a library it
    // depends on), or null.
    RoutineAddress (*find_export)(ModuleHandle module, const char *name);
    // The loaded module whose image holds `address` (code or static data),
    // as list_modules names it, or null when none does.
    ModuleHandle (*module_holding)(const void *address);
    // Copies `size` bytes at `address` into `buffer` when every one of them
    // is readable memory of this process; false, leaving `buffer` as it
    // was, when not. Never faults.
    bool (*read_memory)(const void *address, void *buffer, std::size_t size);
};

// The seam of the platform this is built for.
const ModuleSeam &platform_modules();

struct DiscoveryResult {
    bool found;
    char message[128];  // why not, when found is false
};

// At import: whether a complete Tcl and a complete Tk are loaded: the first
// module exporting Tcl_CreateCommand (Tcl) and the first exporting
// Tk_PhotoPutBlock (Tk), one module may be both, must export their
// companion routines; one missing fails at once. Which Tcl a Tk works with
// is known only from an interpreter (bind_interpreter), since Tk reaches
// Tcl through the stub table of the interpreter it was started in.
DiscoveryResult find_routines(const ModuleSeam &seam);

// At tkinit: fills `table` with the routines of the interpreter's own Tcl,
// the library whose image holds the interpreter's stub table, and of its own
// Tk, the library whose image holds the stub table that Tk gave as its
// package's client data; the Tk part stays null when no Tk is present in
// the interpreter. The address is probed before anything is read of it:
// fails, calling nothing of Tcl's, when the interpreter's head is not
// readable, or its stub table lies in no module, in one that is not a
// complete Tcl library, or does not begin with Tcl's stub magic; and fails
// when the interpreter's Tcl is of a version other than 8.6 and 9.0. The
// interpreter's result and error state are left as they were.
DiscoveryResult bind_interpreter(const ModuleSeam &seam, Tcl_Interp *interp, RoutineTable &table);

// Whether the calling thread runs a Tk application, as any loaded Tk
// library (one exporting Tk_PhotoPutBlock) counts its main windows for this
// thread (true when one cannot say); nothing of any interpreter is touched.
// A threaded Tk keeps its applications per thread, so a thread that runs
// none is not the thread of any interpreter with Tk in it.
bool thread_runs_tk(const ModuleSeam &seam);

// The Tk part of bind_interpreter alone, for an interpreter of the Tcl
// `tcl`: fills `tk`, or leaves it null when no Tk is present.
DiscoveryResult bind_tk(const ModuleSeam &seam, const TclRoutines &tcl, Tcl_Interp *interp, TkRoutines &tk);

}  // namespace pixtra
