# Run by ctest once the tests have run (CTEST_CUSTOM_POST_TEST, see CMakeLists.txt).
# ctest names its tests, most of which are whole suites; this adds what happened to their
# cases: how many ran, each case that failed or that its process died in
# (tests/run-suite.sh), and why cases were skipped, one line per reason with the number
# of cases it skipped. BUILD_DIR is the build folder.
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

# Adds up the numbers that gtest's summary lines matching `pattern` give.
function(add_up pattern total)
  string(REGEX MATCHALL "${pattern}" matches "${text}")
  set(sum 0)
  foreach(match IN LISTS matches)
    string(REGEX REPLACE "${pattern}" "\\1" count "${match}")
    math(EXPR sum "${sum} + ${count}")
  endforeach()
  set(${total} ${sum} PARENT_SCOPE)
endfunction()

# gtest lists the failed cases at the end of their program's output; run-suite.sh adds
# the case a process died in (after which its suite's later cases did not run).
string(REGEX MATCHALL "\n\\[  (FAILED  |CRASHED )\\] [^ ,\n]+\\.[^ ,\n]+" lines "${text}")
set(failures "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n\\[  (FAILED  |CRASHED )\\] " "" case "${line}")
  if(line MATCHES "CRASHED")
    string(APPEND case " (its process ended inside it)")
  endif()
  list(APPEND failures "${case}")
endforeach()
# A suite that ctest stopped at its time limit ends its output with a case that started
# and never ended, and no line from run-suite.sh, which was stopped too.
string(REPLACE "<end of output>" ";" outputs "${text}")
foreach(output IN LISTS outputs)
  string(FIND "${output}" "\n[ RUN      ] " start REVERSE)
  if(start EQUAL -1)
    continue()
  endif()
  string(SUBSTRING "${output}" ${start} -1 tail)
  if(NOT tail MATCHES "\n\\[  ( *OK |FAILED  |SKIPPED |CRASHED )\\] ")
    string(REGEX MATCH "^\n\\[ RUN      \\] [^ ,\n]+" case "${tail}")
    string(REGEX REPLACE "^\n\\[ RUN      \\] " "" case "${case}")
    list(APPEND failures "${case} (the suite timed out inside it)")
  endif()
endforeach()
list(REMOVE_DUPLICATES failures)
list(LENGTH failures failed)

add_up("\n\\[  PASSED  \\] ([0-9]+) tests?\\." passed)
add_up("\n\\[  SKIPPED \\] ([0-9]+) tests?," skipped)
math(EXPR cases "${passed} + ${failed} + ${skipped}")
if(cases GREATER 0)
  message("Test cases: ${passed} passed, ${failed} failed, ${skipped} skipped")
endif()
foreach(failure IN LISTS failures)
  message("  failed: ${failure}")
endforeach()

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
  set(cases "cases")
  if(count_${index} EQUAL 1)
    set(cases "case")
  endif()
  message("${count_${index}} ${cases} skipped: ${reason}")
  math(EXPR index "${index} + 1")
endforeach()
