if(KELVRA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KELVRA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # GCC warns that TSan cannot see atomic_thread_fence, which Boost and libstdc++ use
  # next to atomics that TSan does see.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  add_link_options(-fsanitize=thread)
elseif(NOT KELVRA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KELVRA_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Fuzz builds: every library is instrumented for libFuzzer's coverage and checked by
# ASan and UBSan; the fuzz targets add the libFuzzer driver (fuzz/CMakeLists.txt).
if(KELVRA_FUZZ)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=fuzzer-no-link,address,undefined>
                      $<$<COMPILE_LANGUAGE:C,CXX>:-fno-sanitize-recover=undefined>
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
