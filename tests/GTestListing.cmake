# Sets `out_var` to the cases of the test program `executable` as gtest lists them,
# each "Suite.Case" (a parameterised one "Prefix/Suite.Case/Name"), in the program's
# order. A failed listing stops the script.
function(lumo_gtest_cases executable out_var)
  execute_process(COMMAND "${executable}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${executable} --gtest_list_tests failed: ${result}")
  endif()
  # A suite stands on a line of its own ("Suite." perhaps followed by "  # TypeParam =
  # ..."), its cases below it, indented ("  Case" perhaps followed by "  # GetParam() =
  # ..."). Brackets and semicolons in printed parameters would upset CMake's lists.
  string(REGEX REPLACE "[][;]" "_" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(cases "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)")
      list(APPEND cases "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out_var} "${cases}" PARENT_SCOPE)
endfunction()
