# Run after each build of a test program (see lumo_add_test_executable): lists its cases
# and writes CTEST_FILE, which gives ctest one test per suite, so that a program starts
# once for each of its suites rather than once for each case. With ONE_PROCESS_PER_CASE each case
# keeps a test, and so a process, of its own.
#
# Every test runs through tests/run-suite.sh, which names the case a process died in.
# Expects TEST_EXECUTABLE, CTEST_FILE, RUNNER, TEST_TMP, ONE_PROCESS_PER_CASE and SLOW.
include("${CMAKE_CURRENT_LIST_DIR}/GTestListing.cmake")
lumo_gtest_cases("${TEST_EXECUTABLE}" names)
if(NOT ONE_PROCESS_PER_CASE)
  list(TRANSFORM names REPLACE "\\..*" "")
  list(REMOVE_DUPLICATES names)
endif()

set(properties "ENVIRONMENT [==[LUMO_TEST_TMP=${TEST_TMP}]==] SKIP_RETURN_CODE 77")
if(SLOW)
  string(APPEND properties " LABELS slow TIMEOUT 900")
endif()
set(content "")
foreach(name IN LISTS names)
  set(filter "${name}")
  if(NOT ONE_PROCESS_PER_CASE)
    set(filter "${name}.*")
  endif()
  string(APPEND content
    "add_test([==[${name}]==] bash [==[${RUNNER}]==] [==[${TEST_EXECUTABLE}]==] [==[${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
