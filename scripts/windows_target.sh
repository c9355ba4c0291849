# What the Windows scripts share, sourced by build_windows.sh,
# check_windows_wheel.sh and test_windows.sh (after setup.sh): the target of
# the wheel built here, the mingw-w64 configure and the wine prefix.

# PyPy 3.9 on 64-bit Windows: the wheel tag, the name PyPy imports an
# extension module by, and PyPy's runtime DLL.
windows_tag=pp39-pypy39_pp73-win_amd64
windows_suffix=.pypy39-pp73-win_amd64.pyd
runtime_dll=libpypy3.9-c.dll
# The wheel built here is a check artifact, not the release (that is the
# MSVC wheel of the hosted workflow): its build tag and folder say so.
windows_build_tag=0mingwcheck
windows_dist="$out/windows-check"

# mingw_configure SOURCE BUILD [CMAKE_ARGS...]: configures a CMake project
# for 64-bit Windows with Debian's mingw-w64.
mingw_configure() {
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

# use_wine: one wine set-up for every Windows program run here, kept off
# any X display. Fails when wine cannot run Windows programs: the test
# command installs wine, so that is never a reason to skip. The first run
# sets up the prefix; wineserver -w waits until that has settled, so the
# first real run does not race it.
use_wine() {
  export WINEPREFIX="$out/wine-prefix" WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  if ! command -v wine >/dev/null ||
    [ "$(WINEDEBUG=-all timeout 300 wine cmd /c echo wine-works 2>/dev/null </dev/null | tr -d '\r')" != wine-works ] ||
    ! timeout 120 wineserver -w; then
    echo "wine cannot run Windows programs here (Debian packages wine and wine64)" >&2
    return 1
  fi
}
