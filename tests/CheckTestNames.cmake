# Fails when a parameterised test of TEST_EXECUTABLE is named by gtest's index
# ("Suite/Test.Case/3"): its suite lacks a name generator (see support/TestNames.h).
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed: ${result}")
endif()

# Brackets and semicolons in printed parameters would upset CMake's list splitting.
string(REGEX REPLACE "[][;]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(unnamed "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[^ ]")
    string(REGEX REPLACE " .*" "" suite "${line}")
  elseif(line MATCHES "^  ([^ ]+/[0-9]+)( |$)")
    string(APPEND unnamed "\n  ${suite}${CMAKE_MATCH_1}")
  endif()
endforeach()
if(unnamed)
  message(FATAL_ERROR "parameterised tests without a name generator:${unnamed}")
endif()
