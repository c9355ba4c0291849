// The Tcl and Tk routines the photo bridge calls, found at run time in the
// process (the module is never linked against Tcl or Tk).
#pragma once

#include "tcl_tk_api.h"

namespace pixtra {

// The routines of one Tcl library and of one Tk library that works with it.
struct RoutineTable {
    CreateCommandRoutine create_command;
    AppendResultRoutine append_result;
    PkgPresentRoutine pkg_present;
    SaveInterpStateRoutine save_interp_state;
    RestoreInterpStateRoutine restore_interp_state;
    // Tk's; all null when no Tk goes with the Tcl routines (an interpreter
    // bound without Tk). Tk_MainWindow gives null once Tk is gone from an
    // interpreter; the photo routines must not be given such an interpreter.
    MainWindowRoutine main_window;
    FindPhotoRoutine find_photo;
    PhotoGetImageRoutine photo_get_image;
    // Exactly one of the two put-block forms is filled, by legacy_put_block;
    // set_size_legacy only with the legacy form.
    PutBlockRoutine put_block;
    LegacyPutBlockRoutine put_block_legacy;
    LegacySetSizeRoutine set_size_legacy;
    int legacy_put_block;

    bool operator==(const RoutineTable &) const = default;
};

// Whether the table holds Tk routines.
inline bool has_tk(const RoutineTable &table) { return table.find_photo != nullptr; }

}  // namespace pixtra
