# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads, so that
# std::thread and std::mutex exist). Libraries are linked statically: the program needs
# no DLL beyond those Windows itself has. scripts/build-windows.sh uses this file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMO_MINGW_TRIPLE}-windres)

# The libraries the build script made from Debian's sources, then Debian's MinGW ones.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMO_THIRDPARTY_PREFIX)
set(CMAKE_FIND_ROOT_PATH ${LUMO_THIRDPARTY_PREFIX} /usr/${LUMO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthreads go into the executable, which carries no
# symbols.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -s")

# Header-only libraries (Boost) sit in the prefix's include folder, which every source
# searches as the Linux build searches /usr/include.
if(LUMO_THIRDPARTY_PREFIX)
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${LUMO_THIRDPARTY_PREFIX}/include)
endif()
