// Finding the Tcl and Tk routines among the modules loaded into the process.
// The search itself is platform independent; each platform supplies the two
// operations of ModuleSeam (platform_elf.cpp, platform_windows.cpp).
#pragma once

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
};

// The seam of the platform this is built for.
const ModuleSeam &platform_modules();

struct DiscoveryResult {
    bool found;
    char message[64];  // why not, when found is false
};

// Fills `table` from the first module exporting Tcl_CreateCommand (Tcl) and
// the first exporting Tk_PhotoPutBlock (Tk); one module may be both. A
// companion routine missing from either fails at once.
DiscoveryResult find_routines(const ModuleSeam &seam, RoutineTable &table);

}  // namespace pixtra
