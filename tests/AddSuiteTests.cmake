# Run after each build of a test program (see lumo_add_test_executable): lists its cases
# and writes CTEST_FILE, which gives ctest one test per suite, so that a program starts
# once for each of its suites rather than once for each case. The cases of the suites
# named in OWN_PROCESS_SUITES (separated by commas), or of every suite with
# ONE_PROCESS_PER_CASE, keep a test, and so a process, of their own.
#
# Every test runs through tests/run-suite.sh, which names the case a process died in.
# Expects TEST_EXECUTABLE, CTEST_FILE, RUNNER, TEST_TMP, ONE_PROCESS_PER_CASE,
# OWN_PROCESS_SUITES and SLOW.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/GTestListing.cmake")
lumo_gtest_cases("${TEST_EXECUTABLE}" cases)
string(REPLACE "," ";" own_process_suites "${OWN_PROCESS_SUITES}")
# A test's name: its case's ("Suite.Case") or its suite's ("Suite").
set(names "")
foreach(case IN LISTS cases)
  string(REGEX REPLACE "\\..*" "" suite "${case}")
  if(ONE_PROCESS_PER_CASE OR suite IN_LIST own_process_suites)
    list(APPEND names "${case}")
  else()
    list(APPEND names "${suite}")
  endif()
endforeach()
list(REMOVE_DUPLICATES names)

set(properties "ENVIRONMENT [==[LUMO_TEST_TMP=${TEST_TMP}]==] SKIP_RETURN_CODE 77")
if(SLOW)
  string(APPEND properties " LABELS slow TIMEOUT 900")
endif()
set(content "")
foreach(name IN LISTS names)
  set(filter "${name}")
  if(NOT name MATCHES "\\.")
    set(filter "${name}.*")
  endif()
  string(APPEND content
    "add_test([==[${name}]==] bash [==[${RUNNER}]==] [==[${TEST_EXECUTABLE}]==] [==[${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
