// The two Tcl commands that copy pixels between image records and Tk photos.
// They reach Tcl and Tk only through the routines of the interpreter they
// were registered in (their client data) and make no Python calls.
#pragma once

#include "discovery.h"
#include "routine_table.h"

namespace pixtra {

// Finds the Tk present in `interp`, an interpreter of the Tcl `tcl`, into
// `tk` (bind_tk over the platform's modules), or leaves it null.
using FindTk = DiscoveryResult (*)(const TclRoutines &tcl, Tcl_Interp *interp, TkRoutines &tk);

// What both commands' client data points to: the routines of the Tcl and Tk
// of the interpreter they were registered in (bind_interpreter), and how a
// Tk loaded into an interpreter bound without one is found. Once found, that
// Tk is kept in the binding's Tk part, for every interpreter sharing it.
struct InterpreterBinding {
    RoutineTable routines;
    FindTk find_tk;

    bool operator==(const InterpreterBinding &) const = default;
};

// Where bindings are kept for the life of the process, since commands may
// run until it ends: one for each distinct pair of Tcl and Tk libraries (or
// Tcl without Tk) that tkinit met. Never freed.
struct BindingStore {
    static constexpr int capacity = 16;
    InterpreterBinding kept[capacity];
    int count;
};

// The kept copy of `binding`, added if new; null when the store is full.
InterpreterBinding *keep_binding(BindingStore &store, const InterpreterBinding &binding);

// PyPixtraPhoto destPhoto srcImage: shows the record's block in the photo.
int photo_put_command(ClientData binding, Tcl_Interp *interp, int argc, const char *argv[]);

// PyPixtraPhotoGet srcPhoto destImage: copies the photo into the record's
// 4-byte rows.
int photo_get_command(ClientData binding, Tcl_Interp *interp, int argc, const char *argv[]);

// Adds both commands to `interp`, with `binding` (kept for as long as they
// may run) as their client data; adding them again replaces them.
void register_photo_commands(Tcl_Interp *interp, InterpreterBinding &binding);

}  // namespace pixtra
