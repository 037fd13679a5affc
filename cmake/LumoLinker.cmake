# mold links the many test programs several times faster than the default linker; it is
# used when installed (scripts/deps.sh installs it), by g++ and by clang alike. The clang
# fuzz build keeps its own, and the Windows cross-build MinGW's, as mold makes no Windows
# programs.
find_program(LUMO_MOLD mold)
if(LUMO_MOLD AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$" AND NOT LUMO_BUILD_FUZZ AND NOT WIN32)
  add_link_options(-fuse-ld=mold)
endif()
