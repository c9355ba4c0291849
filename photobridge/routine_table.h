// The Tcl and Tk routines the photo bridge calls, found at run time in the
// process (the module is never linked against Tcl or Tk).
#pragma once

#include "tcl_tk_api.h"

namespace pixtra {

// The routines of one Tcl library.
struct TclRoutines {
    CreateCommandRoutine create_command;
    AppendResultRoutine append_result;
    PkgPresentRoutine pkg_present;
    SaveInterpStateRoutine save_interp_state;
    RestoreInterpStateRoutine restore_interp_state;

    bool operator==(const TclRoutines &) const = default;
};

// The routines of one Tk library. Tk_MainWindow gives null once Tk is gone
// from an interpreter; the photo routines must not be given such an
// interpreter. Exactly one of the two put-block forms is filled, by
// legacy_put_block; set_size_legacy only with the legacy form.
struct TkRoutines {
    MainWindowRoutine main_window;
    FindPhotoRoutine find_photo;
    PhotoGetImageRoutine photo_get_image;
    PutBlockRoutine put_block;
    LegacyPutBlockRoutine put_block_legacy;
    LegacySetSizeRoutine set_size_legacy;
    int legacy_put_block;

    bool operator==(const TkRoutines &) const = default;
};

// The routines of one Tcl library and of one Tk library that works with it;
// the Tk part is null (TkRoutines{}) when no Tk goes with the Tcl (an
// interpreter bound without Tk).
struct RoutineTable {
    TclRoutines tcl;
    TkRoutines tk;

    bool operator==(const RoutineTable &) const = default;
};

// Whether the Tk part holds routines.
inline bool has_tk(const TkRoutines &tk) { return tk.find_photo != nullptr; }

}  // namespace pixtra
