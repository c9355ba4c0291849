// One source for the small libraries the platform tests load: FAKE_TCL and
// FAKE_TK export the names discovery looks for, TCL_USER only calls into
// FAKE_TCL (as tkinter's own extension calls into Tcl), FILLER exports
// nothing of interest and is loaded many times under different names.
#ifdef _WIN32
#define EXPORTED extern "C" __declspec(dllexport)
#define IMPORTED extern "C" __declspec(dllimport)
#else
#define EXPORTED extern "C" __attribute__((visibility("default")))
#define IMPORTED extern "C"
#endif

#if defined(FAKE_TCL)
EXPORTED int Tcl_CreateCommand() { return 1; }
EXPORTED int Tcl_AppendResult() { return 2; }
EXPORTED int Tcl_GetStringResult() { return 8; }
#elif defined(FAKE_TK)
EXPORTED int Tk_PhotoPutBlock() { return 3; }
EXPORTED int Tk_PhotoGetImage() { return 4; }
EXPORTED int Tk_FindPhoto() { return 5; }
EXPORTED int Tk_PhotoPutBlock_Panic() { return 6; }
EXPORTED int Tk_MainWindow() { return 9; }
#elif defined(TCL_USER)
IMPORTED int Tcl_CreateCommand();
IMPORTED int Tcl_AppendResult();
EXPORTED int use_tcl() { return Tcl_CreateCommand() + Tcl_AppendResult(); }
#elif defined(FILLER)
EXPORTED int filler() { return 7; }
#endif
