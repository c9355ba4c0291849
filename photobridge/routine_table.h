// The Tcl and Tk routines the photo bridge calls, found at run time in the
// process (the module is never linked against Tcl or Tk). Each entry's type
// is taken from the routine's declaration in the Tcl/Tk headers.
#pragma once

#include <tcl.h>
#include <tk.h>

namespace pixtra {

// Tk before 8.5 exported these two without the interpreter argument; later
// Tk keeps that form under the "_Panic" names, so their declarations give it.
using LegacyPutBlock = decltype(&::Tk_PhotoPutBlock_Panic);
using LegacySetSize = decltype(&::Tk_PhotoSetSize_Panic);

struct RoutineTable {
    decltype(&::Tcl_CreateCommand) create_command;
    decltype(&::Tcl_AppendResult) append_result;
    decltype(&::Tcl_GetStringResult) get_string_result;
    // Null when the interpreter has no Tk (destroyed, or never started);
    // the photo routines must not be given such an interpreter.
    decltype(&::Tk_MainWindow) main_window;
    decltype(&::Tk_FindPhoto) find_photo;
    decltype(&::Tk_PhotoGetImage) photo_get_image;
    // Exactly one of the two put-block forms is filled, by legacy_put_block;
    // set_size_legacy only with the legacy form.
    decltype(&::Tk_PhotoPutBlock) put_block;
    LegacyPutBlock put_block_legacy;
    LegacySetSize set_size_legacy;
    int legacy_put_block;
};

// Process-wide; written by discovery during import, only read afterwards.
extern RoutineTable routines;

}  // namespace pixtra
