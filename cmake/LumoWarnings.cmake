# Warning flags every project target gets through lumo_target_defaults().
function(lumo_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(LUMO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
