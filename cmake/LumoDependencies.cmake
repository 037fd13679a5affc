# Third-party libraries, all from Debian's packages (scripts/deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Freetype REQUIRED)
# The Linux program (its SDL2 windows, sound and keyboard, its demo and their tests) is
# built where the build runs on Linux; a Windows program has its own backend.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(LUMO_LINUX_PROGRAM ON)
  find_package(SDL2 REQUIRED)
endif()
pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)

if(LUMO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(PNG REQUIRED)
  include(GoogleTest)
endif()

if(LUMO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
