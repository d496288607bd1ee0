# Project-wide warning set; applied per target with kelvra_warnings(<target>).
function(kelvra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  # GCC's sanitizer instrumentation makes its flow analysis report uninitialised reads
  # that cannot happen (inside Boost's channels, for one); plain builds keep the check.
  if(KELVRA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()
