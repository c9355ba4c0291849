# Toolchain file of the Windows wheel for PyPy 3.9 (the nox session windows-wheel
# passes it as scikit-build-core's cmake.toolchain-file): mingw-w64, and how
# the modules link to PyPy's runtime DLL. The session names the PyPy headers,
# the import library and the extension suffix.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# The runtime's data (Py_None, the exception objects) is declared dllimport,
# as an MSVC build of an extension sees it; PyPy's headers otherwise declare
# it dllexport under _WIN32.
set(CMAKE_CXX_FLAGS_INIT "-DPy_ENABLE_SHARED -DHAVE_DECLSPEC_DLL")

# -static: the C++ and GCC runtimes (and winpthread) are linked in, so no
# mingw DLL is needed beside the module; -s: no symbols or debug sections.
# --disable-auto-import: a datum the headers did not declare dllimport fails
# the link instead of being patched at load time by mingw's pseudo-relocations.
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -s -Wl,--disable-auto-import")
