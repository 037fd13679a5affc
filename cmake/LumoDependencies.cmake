# Third-party libraries, all from Debian's packages (scripts/deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
# The Linux glyph rasteriser; Windows draws its letters with GDI.
if(NOT WIN32)
  find_package(Freetype REQUIRED)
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
