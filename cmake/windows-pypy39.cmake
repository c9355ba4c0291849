# Initial cache (cmake -C) for cross-building the modules for PyPy 3.9 on
# 64-bit Windows with mingw-w64; scripts/build_windows.sh passes the PyPy
# headers and the import library of PyPy's runtime DLL.
set(CMAKE_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake CACHE FILEPATH "")
set(CMAKE_BUILD_TYPE Release CACHE STRING "")

# The name PyPy 3.9 on Windows imports an extension module by.
set(PIXTRA_EXTENSION_SUFFIX .pypy39-pp73-win_amd64.pyd CACHE STRING "")

# The runtime's data (Py_None, the exception objects) is declared dllimport,
# as an MSVC build of an extension sees it; PyPy's headers otherwise declare
# it dllexport under _WIN32.
set(CMAKE_CXX_FLAGS "-DPy_ENABLE_SHARED -DHAVE_DECLSPEC_DLL" CACHE STRING "")

# -static: the C++ and GCC runtimes (and winpthread) are linked in, so no
# mingw DLL is needed beside the module; -s: no symbols or debug sections.
# --disable-auto-import: a datum the headers did not declare dllimport fails
# the link instead of being patched at load time by mingw's pseudo-relocations.
set(CMAKE_MODULE_LINKER_FLAGS "-static -s -Wl,--disable-auto-import" CACHE STRING "")
