# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, so that
# std::thread and std::mutex work), e.g.
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake \
#         -DMORVU_QT_FREE_ONLY=ON
# Qt for Windows is not at hand here, so only the Qt-free libraries and their tests build.
# The test programs run under Wine (the crosscompiling emulator below).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVU_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORVU_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVU_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVU_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVU_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in: a program runs from any folder (under Wine too)
# without its compiler's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine's 64-bit loader runs the test programs; the plain `wine` wrapper warns about a missing
# 32-bit Wine on every start.
find_program(MORVU_WINE NAMES wine64 wine HINTS /usr/lib/wine /usr/lib64/wine)
if(MORVU_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVU_WINE})
endif()
