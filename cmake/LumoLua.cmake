# Lua, compiled from Debian's lua5.4 source (scripts/fetch-lua.sh: 5.4.9, or 5.4.7 at
# least) as C++ on every platform, so that a Lua error unwinds the program's C++ frames
# and runs their destructors instead of jumping over them. The source stays out of the repository.
# The folder scripts/fetch-lua.sh fills, where it is told to in the environment as well.
set(_lumo_lua_default_source "${CMAKE_SOURCE_DIR}/.cache/lua5.4")
if(DEFINED ENV{LUMO_LUA_SOURCE_DIR})
  set(_lumo_lua_default_source "$ENV{LUMO_LUA_SOURCE_DIR}")
endif()
set(LUMO_LUA_SOURCE_DIR "${_lumo_lua_default_source}" CACHE PATH
    "Lua's Debian source tree (scripts/fetch-lua.sh fetches it)")
set(LUMO_LUA_MINIMUM_VERSION 5.4.7)

set(_lumo_lua_header "${LUMO_LUA_SOURCE_DIR}/src/lua.h")
if(NOT EXISTS "${_lumo_lua_header}")
  message(FATAL_ERROR "Lua's source is not in ${LUMO_LUA_SOURCE_DIR}: run scripts/fetch-lua.sh "
                      "(or point LUMO_LUA_SOURCE_DIR at a Lua ${LUMO_LUA_MINIMUM_VERSION} source tree)")
endif()
# Older releases have faults a script can reach (the reason the source is fetched at all).
file(STRINGS "${_lumo_lua_header}" _lumo_lua_version_lines
     REGEX "^#define[ \t]+LUA_VERSION_(MAJOR|MINOR|RELEASE)[ \t]+\"[0-9]+\"")
foreach(_lumo_line IN LISTS _lumo_lua_version_lines)
  string(REGEX MATCH "LUA_VERSION_([A-Z]+)[ \t]+\"([0-9]+)\"" _lumo_match "${_lumo_line}")
  set(_lumo_lua_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
set(_lumo_lua_version "${_lumo_lua_MAJOR}.${_lumo_lua_MINOR}.${_lumo_lua_RELEASE}")
if(_lumo_lua_version VERSION_LESS LUMO_LUA_MINIMUM_VERSION)
  message(FATAL_ERROR "${LUMO_LUA_SOURCE_DIR} holds Lua ${_lumo_lua_version}; the program needs "
                      "${LUMO_LUA_MINIMUM_VERSION} or newer: remove it and run scripts/fetch-lua.sh")
endif()

# The library's files without the stand-alone interpreter, compiler and one-file build.
file(GLOB _lumo_lua_sources "${LUMO_LUA_SOURCE_DIR}/src/*.c")
list(FILTER _lumo_lua_sources EXCLUDE REGEX "/(lua|luac|onelua)\\.c$")
set_source_files_properties(${_lumo_lua_sources} PROPERTIES LANGUAGE CXX)
add_library(lumo_lua STATIC ${_lumo_lua_sources})
# Lua's files share names of their own, so each is its own translation unit.
set_target_properties(lumo_lua PROPERTIES UNITY_BUILD OFF)
target_include_directories(lumo_lua SYSTEM PUBLIC "${LUMO_LUA_SOURCE_DIR}/src")
# The 5.3 math functions and the __le emulation that scripts written for 5.3 use.
target_compile_definitions(lumo_lua PRIVATE LUA_COMPAT_5_3)
if(NOT WIN32)
  target_compile_definitions(lumo_lua PRIVATE LUA_USE_LINUX)
  target_link_libraries(lumo_lua PRIVATE m ${CMAKE_DL_LIBS})
endif()
