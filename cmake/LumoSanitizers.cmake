# The sanitizer build instruments everything, the project's libraries and its tests alike.
if(LUMO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The saver's scripts run on threads of their own: ThreadSanitizer watches what they and
# the saver's thread share (scripts/tsan.sh). It cannot be combined with the above.
if(LUMO_THREAD_SANITIZE)
  if(LUMO_SANITIZE)
    message(FATAL_ERROR "LUMO_THREAD_SANITIZE and LUMO_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# libFuzzer targets add their own -fsanitize=fuzzer on top of AddressSanitizer. Undefined
# behaviour stops the run like a crash, so that libFuzzer keeps the input; -O1 lets the
# slow targets explore, -g keeps the reports readable, whatever the build type.
if(LUMO_BUILD_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                      -fsanitize=fuzzer-no-link -O1 -g)
  add_link_options(-fsanitize=address,undefined)
endif()
