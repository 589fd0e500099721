# Cross-compiles the win64 build with Debian's MinGW-w64 (posix threads variant).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Test hosts run under Wine; the scripts set WINEPREFIX and DISPLAY, and pass their VX_WINE.
# Debian's wine64 puts no launcher on the PATH.
set(VX_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Wine's launcher")
set(CMAKE_CROSSCOMPILING_EMULATOR ${VX_WINE})
