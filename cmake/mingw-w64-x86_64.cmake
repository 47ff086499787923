# Cross-build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads):
#   cmake -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake \
#         -DVELTARO_HOST_BUILD_DIR=<native build tree> ...
# The programs are linked statically (libstdc++, libgcc, winpthread), so they
# need no MinGW DLLs beside them. Test programs run under Wine through
# wine-run.sh, with a Wine prefix of their own inside the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELTARO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELTARO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTARO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTARO_MINGW_TRIPLE}-windres)

# Headers and libraries come from the MinGW sysroot only, never from the
# host's /usr; programs (the host's tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VELTARO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The Windows tree's debug information: line tables and function names
# (-g1), what a backtrace under winedbg shows. The whole of -g (types,
# variables) made MinGW's compiles take a quarter longer and its objects
# four times larger, for a tree whose programs are stripped before they are
# packaged. -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" brings it back.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "C flags of RelWithDebInfo builds")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "C++ flags of RelWithDebInfo builds")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
endif()
