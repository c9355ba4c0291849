// The photo bridge's own Tcl/Tk declarations against the real tcl.h and
// tk.h, proved while compiling: every routine type is the real one once the
// bridge's opaque types are read as Tcl's and Tk's, the pixel block has Tk's
// layout, and the interpreter's head has the layout of the start of Tcl's
// own interpreter record (Interp, in Tcl's private tclInt.h). Built against
// Tcl/Tk 8.6's headers and against 9.0's, checking each declaration the
// bridge uses that the version has: Tk 9 no longer has the legacy put forms.
// A disagreement stops the build; nothing is left to run.
#include "tcl_tk_api.h"

// Taken before tcl.h and tk.h make these names macros.
namespace bridge {
constexpr int tcl_ok = pixtra::TCL_OK;
constexpr int tcl_error = pixtra::TCL_ERROR;
constexpr int composite_set = pixtra::TK_PHOTO_COMPOSITE_SET;
}  // namespace bridge

#include <tcl.h>
#include <tk.h>
#include <tclInt.h>

#include <cstddef>
#include <type_traits>

namespace {

// The real type a bridge type stands for: each opaque type is Tcl's or Tk's
// own, and pointers, const and function types are rebuilt from their parts.
template <typename T>
struct Real {
    using type = T;
};
template <typename T>
using real_t = typename Real<T>::type;

#define STANDS_FOR(bridge_type, tcl_type) \
    template <>                           \
    struct Real<bridge_type> {            \
        using type = tcl_type;            \
    }
STANDS_FOR(pixtra::Tcl_Interp, ::Tcl_Interp);
STANDS_FOR(pixtra::Tk_PhotoImageBlock, ::Tk_PhotoImageBlock);
STANDS_FOR(pixtra::Tcl_Command, ::Tcl_Command);
STANDS_FOR(pixtra::Tk_PhotoHandle, ::Tk_PhotoHandle);
STANDS_FOR(pixtra::Tk_Window, ::Tk_Window);
STANDS_FOR(pixtra::Tcl_InterpState, ::Tcl_InterpState);
#undef STANDS_FOR

template <typename T>
struct Real<T *> {
    using type = real_t<T> *;
};
template <typename T>
struct Real<const T> {
    using type = const real_t<T>;
};
template <typename Result, typename... Parameters>
struct Real<Result(Parameters...)> {
    using type = real_t<Result>(real_t<Parameters>...);
};
template <typename Result, typename... Parameters>
struct Real<Result(Parameters..., ...)> {
    using type = real_t<Result>(real_t<Parameters>..., ...);
};

template <typename Bridge, typename Tcl>
constexpr bool agrees = std::is_same_v<real_t<Bridge>, Tcl>;

// The handles stand for pointers to Tcl's and Tk's own records.
static_assert(std::is_pointer_v<::Tcl_Command> && std::is_pointer_v<::Tk_PhotoHandle> &&
              std::is_pointer_v<::Tk_Window> && std::is_pointer_v<::Tcl_InterpState>);
static_assert(std::is_same_v<pixtra::ClientData, ::ClientData>);

static_assert(agrees<pixtra::Tcl_CmdProc, ::Tcl_CmdProc>);
static_assert(agrees<pixtra::Tcl_CmdDeleteProc, ::Tcl_CmdDeleteProc>);
static_assert(agrees<pixtra::CreateCommandRoutine, decltype(&::Tcl_CreateCommand)>);
static_assert(agrees<pixtra::AppendResultRoutine, decltype(&::Tcl_AppendResult)>);
static_assert(agrees<pixtra::PkgPresentRoutine, decltype(&::Tcl_PkgPresentEx)>);
static_assert(agrees<pixtra::SaveInterpStateRoutine, decltype(&::Tcl_SaveInterpState)>);
static_assert(agrees<pixtra::RestoreInterpStateRoutine, decltype(&::Tcl_RestoreInterpState)>);
static_assert(agrees<pixtra::FindPhotoRoutine, decltype(&::Tk_FindPhoto)>);
static_assert(agrees<pixtra::PhotoGetImageRoutine, decltype(&::Tk_PhotoGetImage)>);
static_assert(agrees<pixtra::PutBlockRoutine, decltype(&::Tk_PhotoPutBlock)>);
static_assert(agrees<pixtra::MainWindowRoutine, decltype(&::Tk_MainWindow)>);
static_assert(agrees<pixtra::MainWindowCountRoutine, decltype(&::Tk_GetNumMainWindows)>);
#if TK_MAJOR_VERSION < 9
// The legacy forms, as Tk 8.5 and 8.6 still export them under these names.
static_assert(agrees<pixtra::LegacyPutBlockRoutine, decltype(&::Tk_PhotoPutBlock_Panic)>);
static_assert(agrees<pixtra::LegacySetSizeRoutine, decltype(&::Tk_PhotoSetSize_Panic)>);
#endif

static_assert(bridge::tcl_ok == TCL_OK);
static_assert(bridge::tcl_error == TCL_ERROR);
static_assert(bridge::composite_set == TK_PHOTO_COMPOSITE_SET);

// Field by field: same type at the same offset; with the same size, nothing
// else fits in between.
using Block = pixtra::Tk_PhotoImageBlock;
using TkBlock = ::Tk_PhotoImageBlock;
static_assert(std::is_standard_layout_v<Block> && std::is_standard_layout_v<TkBlock>);
static_assert(sizeof(Block) == sizeof(TkBlock) && alignof(Block) == alignof(TkBlock));
#define SAME_FIELD(field)                                                                 \
    static_assert(offsetof(Block, field) == offsetof(TkBlock, field), #field " offset"); \
    static_assert(std::is_same_v<decltype(Block::field), decltype(TkBlock::field)>, #field " type")
SAME_FIELD(pixelPtr);
SAME_FIELD(width);
SAME_FIELD(height);
SAME_FIELD(pitch);
SAME_FIELD(pixelSize);
SAME_FIELD(offset);
#undef SAME_FIELD

// The interpreter's head: the first four fields of Tcl's Interp, at the same
// offsets and of the same sizes (their types differ between 8.6 and 9.0
// but for the stub table's, a pointer in both), and so nothing between.
using Head = pixtra::Tcl_InterpHead;
#define SAME_PLACE(field, tcl_field)                                                             \
    static_assert(offsetof(Head, field) == offsetof(::Interp, tcl_field), #field " offset"); \
    static_assert(sizeof(Head::field) == sizeof(::Interp::tcl_field), #field " size")
#if TCL_MAJOR_VERSION < 9
SAME_PLACE(legacy_result, result);
SAME_PLACE(legacy_free_proc, freeProc);
#else
SAME_PLACE(legacy_result, legacyResult);
SAME_PLACE(legacy_free_proc, legacyFreeProc);
#endif
SAME_PLACE(error_line, errorLine);
SAME_PLACE(stub_table, stubTable);
#undef SAME_PLACE
static_assert(std::is_pointer_v<decltype(::Interp::stubTable)>);
static_assert(std::is_same_v<decltype(Head::error_line), decltype(::Interp::errorLine)>);

// A stub table begins with the magic of its Tcl's major version.
static_assert(offsetof(::TclStubs, magic) == 0 && std::is_same_v<decltype(::TclStubs::magic), int>);
#if TCL_MAJOR_VERSION < 9
static_assert(pixtra::tcl8_stub_magic == TCL_STUB_MAGIC);
#else
static_assert(pixtra::tcl9_stub_magic == TCL_STUB_MAGIC);
#endif

// Which headers this was checked against, in the build log.
#pragma message("tcl_tk_api.h agrees with Tcl " TCL_PATCH_LEVEL " and Tk " TK_PATCH_LEVEL)

}  // namespace
