# Fails when a parameterised test of TEST_EXECUTABLE is named by gtest's index
# ("Suite/Test.Case/3"): its suite lacks a name generator (see support/TestNames.h).
include("${CMAKE_CURRENT_LIST_DIR}/GTestListing.cmake")
lumo_gtest_cases("${TEST_EXECUTABLE}" cases)
set(unnamed "")
foreach(case IN LISTS cases)
  if(case MATCHES "\\.[^.]*/[0-9]+$")
    string(APPEND unnamed "\n  ${case}")
  endif()
endforeach()
if(unnamed)
  message(FATAL_ERROR "parameterised tests without a name generator:${unnamed}")
endif()
