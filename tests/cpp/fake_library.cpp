// One source for the small libraries the platform tests load: FAKE_TCL and
// FAKE_TK export the names discovery looks for, shaped as Tcl/Tk 8.6 export
// them; FAKE_TCL9 and FAKE_TK9 as Tcl/Tk 9.0 do (no Tcl_GetStringResult, no
// legacy put forms). Each Tcl and Tk also exports a stub table (static data
// of its own, beginning with Tcl's stub magic for the Tcl ones) and the Tcl
// ones answer Tcl_PkgPresentEx for "Tcl" with their version and for "Tk"
// from a fake interpreter record, so that interpreters can be bound to them. TCL_USER
// only calls into FAKE_TCL (as tkinter's own extension calls into Tcl),
// FILLER exports nothing of interest and is loaded many times under
// different names. Routines that are never called keep no parameters.
#ifdef _WIN32
#define EXPORTED extern "C" __declspec(dllexport)
#define IMPORTED extern "C" __declspec(dllimport)
#else
#define EXPORTED extern "C" __attribute__((visibility("default")))
#define IMPORTED extern "C"
#endif

#if defined(FAKE_TCL) || defined(FAKE_TCL9)
// The start of Tcl's interpreter record, and what the fake Tcl reads after
// it: the stub table of the Tk present in the interpreter, or null.
struct FakeInterp {
    const char *result;
    void (*free_proc)();
    int error_line;
    const void *stub_table;
    const void *tk_stub_table;
};
#if defined(FAKE_TCL)
EXPORTED const int fake_tcl_stub_table = static_cast<int>(0xFCA3BACFu);
const char *const version = "8.6.13";
#else
EXPORTED const int fake_tcl_stub_table = static_cast<int>(0xFCA3BACBu + sizeof(void *));
const char *const version = "9.0.1";
#endif
EXPORTED int Tcl_CreateCommand() { return 1; }
EXPORTED int Tcl_AppendResult() { return 2; }
EXPORTED const char *Tcl_PkgPresentEx(void *interp, const char *name, const char *, int, void *client_data) {
    if (name[0] == 'T' && name[1] == 'c') return version;
    const void *tk = static_cast<FakeInterp *>(interp)->tk_stub_table;
    if (tk == nullptr) return nullptr;
    *static_cast<const void **>(client_data) = tk;
    return "8.6";
}
EXPORTED void *Tcl_SaveInterpState(void *interp, int) { return interp; }
EXPORTED int Tcl_RestoreInterpState(void *, void *) { return 0; }
#if defined(FAKE_TCL)
EXPORTED int Tcl_GetStringResult() { return 8; }
#endif
#elif defined(FAKE_TK) || defined(FAKE_TK9)
EXPORTED const int fake_tk_stub_table = 90;
EXPORTED int Tk_PhotoPutBlock() { return 3; }
EXPORTED int Tk_PhotoGetImage() { return 4; }
EXPORTED int Tk_FindPhoto() { return 5; }
EXPORTED int Tk_MainWindow() { return 9; }
EXPORTED int Tk_Interp() { return 10; }
EXPORTED int Tk_PhotoSetSize() { return 11; }
#if defined(FAKE_TK)
EXPORTED int Tk_PhotoPutBlock_Panic() { return 6; }
EXPORTED int Tk_PhotoSetSize_Panic() { return 12; }
#endif
#elif defined(TCL_USER)
IMPORTED int Tcl_CreateCommand();
IMPORTED int Tcl_AppendResult();
EXPORTED int use_tcl() { return Tcl_CreateCommand() + Tcl_AppendResult(); }
#elif defined(FILLER)
EXPORTED int filler() { return 7; }
#endif
