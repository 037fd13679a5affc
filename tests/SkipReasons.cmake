# Run by ctest once the tests have run (CTEST_CUSTOM_POST_TEST, see CMakeLists.txt):
# ctest itself only says "Skipped", so this prints why, one line per reason with the
# number of tests it skipped. BUILD_DIR is the build folder.
#
# While the post-test command runs, ctest is still writing the run's log under its
# temporary name; once it is closed, LastTest.log is this run's log.
set(log "${BUILD_DIR}/Testing/Temporary/LastTest.log.tmp")
if(NOT EXISTS "${log}")
  set(log "${BUILD_DIR}/Testing/Temporary/LastTest.log")
endif()
if(NOT EXISTS "${log}")
  return()
endif()

file(READ "${log}" text)
string(REPLACE ";" "," text "${text}")
# gtest prints "<file>:<line>: Skipped" and the reason on the next line.
string(REGEX MATCHALL ": Skipped\n[^\n]*" skips "${text}")

set(reasons "")
foreach(skip IN LISTS skips)
  string(REGEX REPLACE "^: Skipped\n" "" reason "${skip}")
  list(FIND reasons "${reason}" index)
  if(index EQUAL -1)
    list(LENGTH reasons index)
    list(APPEND reasons "${reason}")
    set(count_${index} 0)
  endif()
  math(EXPR count_${index} "${count_${index}} + 1")
endforeach()

list(LENGTH reasons reasonCount)
set(shown 10)
set(index 0)
foreach(reason IN LISTS reasons)
  if(index EQUAL shown)
    math(EXPR more "${reasonCount} - ${shown}")
    message("... and ${more} more reasons: Testing/Temporary/LastTest.log")
    break()
  endif()
  set(tests "tests")
  if(count_${index} EQUAL 1)
    set(tests "test")
  endif()
  message("${count_${index}} ${tests} skipped: ${reason}")
  math(EXPR index "${index} + 1")
endforeach()
