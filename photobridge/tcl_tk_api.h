// The few Tcl and Tk declarations the photo bridge uses, from Tk's documented
// C API, so that building needs no Tcl, Tk or X11 headers. They live in
// namespace pixtra, clear of the real headers' global names; a C++ test built
// where the real headers are installed proves that both agree.
#pragma once

namespace pixtra {

// Opaque: only ever passed back to Tcl and Tk.
struct Tcl_Interp;
struct TclCommandToken;
struct TkPhotoImage;
struct TkWindowRecord;
using Tcl_Command = TclCommandToken *;
using Tk_PhotoHandle = TkPhotoImage *;
using Tk_Window = TkWindowRecord *;
using ClientData = void *;

inline constexpr int TCL_OK = 0;
inline constexpr int TCL_ERROR = 1;
// The block replaces the photo's pixels instead of being blended over them.
inline constexpr int TK_PHOTO_COMPOSITE_SET = 1;

// A block of pixels as Tk reads and writes it: `pitch` bytes from one row to
// the next, `pixelSize` bytes a pixel, and the byte of red, green, blue and
// alpha within a pixel.
struct Tk_PhotoImageBlock {
    unsigned char *pixelPtr;
    int width;
    int height;
    int pitch;
    int pixelSize;
    int offset[4];
};

// A Tcl command's procedure, and the one run when the command is deleted.
using Tcl_CmdProc = int(ClientData client_data, Tcl_Interp *interp, int argc, const char *argv[]);
using Tcl_CmdDeleteProc = void(ClientData client_data);

// The routines, as the types of their addresses.
using CreateCommandRoutine = Tcl_Command (*)(Tcl_Interp *interp, const char *name, Tcl_CmdProc *procedure,
                                             ClientData client_data, Tcl_CmdDeleteProc *delete_procedure);
// Texts to append, ended by a null pointer.
using AppendResultRoutine = void (*)(Tcl_Interp *interp, ...);
// The interpreter's result text.
using GetStringResultRoutine = const char *(*)(Tcl_Interp *interp);
// The photo named `name`, or null.
using FindPhotoRoutine = Tk_PhotoHandle (*)(Tcl_Interp *interp, const char *name);
using PhotoGetImageRoutine = int (*)(Tk_PhotoHandle photo, Tk_PhotoImageBlock *block);
// Tk 8.5 and later.
using PutBlockRoutine = int (*)(Tcl_Interp *interp, Tk_PhotoHandle photo, Tk_PhotoImageBlock *block, int x, int y,
                                int width, int height, int composite_rule);
// Tk before 8.5, without the interpreter; later Tk exports these forms as
// Tk_PhotoPutBlock_Panic and Tk_PhotoSetSize_Panic.
using LegacyPutBlockRoutine = void (*)(Tk_PhotoHandle photo, Tk_PhotoImageBlock *block, int x, int y, int width,
                                       int height, int composite_rule);
using LegacySetSizeRoutine = void (*)(Tk_PhotoHandle photo, int width, int height);
// The interpreter's main window, or null once Tk is gone from it.
using MainWindowRoutine = Tk_Window (*)(Tcl_Interp *interp);

}  // namespace pixtra
