// The Tcl and Tk routines the photo bridge calls, found at run time in the
// process (the module is never linked against Tcl or Tk).
#pragma once

#include "tcl_tk_api.h"

namespace pixtra {

struct RoutineTable {
    CreateCommandRoutine create_command;
    AppendResultRoutine append_result;
    GetStringResultRoutine get_string_result;
    // Null when the interpreter has no Tk (destroyed, or never started);
    // the photo routines must not be given such an interpreter.
    MainWindowRoutine main_window;
    FindPhotoRoutine find_photo;
    PhotoGetImageRoutine photo_get_image;
    // Exactly one of the two put-block forms is filled, by legacy_put_block;
    // set_size_legacy only with the legacy form.
    PutBlockRoutine put_block;
    LegacyPutBlockRoutine put_block_legacy;
    LegacySetSizeRoutine set_size_legacy;
    int legacy_put_block;
};

// Process-wide; written by discovery during import, only read afterwards.
extern RoutineTable routines;

}  // namespace pixtra
