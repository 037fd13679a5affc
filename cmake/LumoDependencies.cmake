# Third-party libraries, all from Debian's packages (scripts/deps.sh installs them; Lua
# is compiled from its Debian source package, which scripts/fetch-lua.sh fetches).
# The Windows program links every library statically (import libraries would tie it to
# DLLs that Windows does not have); set here, as the platform files reset it after the
# toolchain file.
if(WIN32)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
# The Linux glyph rasteriser; Windows draws its letters with GDI.
if(NOT WIN32)
  find_package(Freetype REQUIRED)
endif()
# The Linux program (its SDL2 windows, sound and keyboard, its demo and their tests) is
# built where the build runs on Linux; a Windows program has its own backend.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(LUMO_LINUX_PROGRAM ON)
  find_package(SDL2 REQUIRED)
endif()
pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
if(WIN32)
  # Linked statically, libgcrypt needs its error library named as well.
  pkg_check_modules(GPG_ERROR REQUIRED IMPORTED_TARGET gpg-error)
  target_link_libraries(PkgConfig::GCRYPT INTERFACE PkgConfig::GPG_ERROR ws2_32)
endif()
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
include(LumoLua)

if(LUMO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(PNG REQUIRED)
endif()

if(LUMO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
