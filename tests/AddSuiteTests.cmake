# Run after each build of a test program (see lumo_add_test_executable): lists its cases
# and writes CTEST_FILE, which gives ctest one test per suite, so that a program starts
# tens of times in a run rather than once per case. With ONE_PROCESS_PER_CASE each case
# keeps a test, and so a process, of its own.
#
# Every test runs through tests/run-suite.sh, which names the case a process died in.
# Expects TEST_EXECUTABLE, CTEST_FILE, RUNNER, TEST_TMP, ONE_PROCESS_PER_CASE and SLOW.
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed: ${result}")
endif()

# gtest lists a suite on a line of its own ("Suite." with perhaps "  # TypeParam = ..."),
# then its cases indented ("  Case" with perhaps "  # GetParam() = ...").
string(REGEX REPLACE "[][;]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT ONE_PROCESS_PER_CASE)
      list(APPEND names "${suite}")
    endif()
  elseif(ONE_PROCESS_PER_CASE AND line MATCHES "^  ([^ ]+)")
    list(APPEND names "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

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
