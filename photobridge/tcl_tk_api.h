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
struct TclInterpStateRecord;
using Tcl_Command = TclCommandToken *;
using Tk_PhotoHandle = TkPhotoImage *;
using Tk_Window = TkWindowRecord *;
using Tcl_InterpState = TclInterpStateRecord *;
using ClientData = void *;

// The start of every Tcl interpreter record, the part that Tcl_InitStubs
// (compiled into every stubs-enabled extension) reads, so it cannot change
// within a major version and is the same in Tcl 8.6 and 9.0: two legacy
// fields, the line of the last error, and the interpreter's stub table,
// which is static data inside the Tcl library the interpreter belongs to.
struct Tcl_InterpHead {
    const char *legacy_result;
    void (*legacy_free_proc)();
    int error_line;
    const void *stub_table;
};

// Every Tcl stub table begins with this int, which tells the Tcl it was
// made by: Tcl 8's, and Tcl 9's (which adds the size of a pointer).
inline constexpr int tcl8_stub_magic = static_cast<int>(0xFCA3BACFu);
inline constexpr int tcl9_stub_magic = static_cast<int>(0xFCA3BACBu + sizeof(void *));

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
// The version of the package `name` present in the interpreter, or null
// (with an error in the interpreter's result); the package's client data is
// stored through client_data_ptr, a ClientData *.
using PkgPresentRoutine = const char *(*)(Tcl_Interp *interp, const char *name, const char *version, int exact,
                                          void *client_data_ptr);
// The interpreter's result and error state, kept aside and put back (which
// also frees the state).
using SaveInterpStateRoutine = Tcl_InterpState (*)(Tcl_Interp *interp, int status);
using RestoreInterpStateRoutine = int (*)(Tcl_Interp *interp, Tcl_InterpState state);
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
// How many Tk applications (main windows) the calling thread runs: a
// threaded Tk keeps them per thread. Touches no interpreter.
using MainWindowCountRoutine = int (*)();

}  // namespace pixtra
