# The warning set for the project's own targets, applied per target with
# kelvra_warnings(<target>). Third-party headers come in through imported targets or the
# compiler's own include path, so they are system headers and stay quiet; the flags
# never reach a target we do not own (blake3).
option(KELVRA_WERROR "Treat warnings in the project's own code as errors (scripts/test.sh sets it)" OFF)

set(KELVRA_WARNING_FLAGS
  -Wall -Wextra -Wno-missing-field-initializers
  -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports a mismatched operator delete for Asio's coroutine frames once a frame's
  # allocation is inlined into a large coroutine; the frame's operator new and delete do
  # match (g++ 13 no longer reports it). The sanitizer build still catches a real
  # new/delete mismatch at run time.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND KELVRA_WARNING_FLAGS -Wno-mismatched-new-delete)
  endif()
  # GCC's sanitizer instrumentation makes its flow analysis report uninitialised reads
  # that cannot happen (inside Boost's channels, for one); plain builds keep the check.
  if(KELVRA_SANITIZE)
    list(APPEND KELVRA_WARNING_FLAGS -Wno-maybe-uninitialized)
  endif()
endif()

if(KELVRA_WERROR)
  list(APPEND KELVRA_WARNING_FLAGS -Werror)
endif()

function(kelvra_warnings target)
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${KELVRA_WARNING_FLAGS}>")
endfunction()
