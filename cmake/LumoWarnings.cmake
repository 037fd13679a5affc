# Warning flags every project target gets through lumo_target_defaults().
function(lumo_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(LUMO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Test code is mostly assertion macros, which take the optimiser far longer than they run:
# compiled at a low level a test file builds two to four times faster, while the code under
# test keeps the build's own level. The long reference runs and the benchmarks keep it too.
function(lumo_test_code_options target)
  if(LUMO_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  elseif(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()
