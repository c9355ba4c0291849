// The two Tcl commands that copy pixels between image records and Tk photos.
// They reach Tk only through the routine table and make no Python calls.
#pragma once

#include "routine_table.h"

namespace pixtra {

// PyPixtraPhoto destPhoto srcImage: shows the record's block in the photo.
int photo_put_command(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

// PyPixtraPhotoGet srcPhoto destImage: copies the photo into the record's
// 4-byte rows.
int photo_get_command(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

// Adds both commands to `interp`; adding them again replaces them.
void register_photo_commands(Tcl_Interp *interp);

}  // namespace pixtra
