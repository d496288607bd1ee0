# BLAKE3: the official C implementation that Debian ships with librust-blake3-dev.
file(GLOB KELVRA_BLAKE3_DIR LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
list(GET KELVRA_BLAKE3_DIR 0 KELVRA_BLAKE3_DIR)
if(NOT EXISTS "${KELVRA_BLAKE3_DIR}/blake3.h")
  message(FATAL_ERROR "BLAKE3 sources not found; run scripts/setup.sh (librust-blake3-dev)")
endif()
add_library(kelvra_blake3 STATIC
  ${KELVRA_BLAKE3_DIR}/blake3.c
  ${KELVRA_BLAKE3_DIR}/blake3_dispatch.c
  ${KELVRA_BLAKE3_DIR}/blake3_portable.c
  ${KELVRA_BLAKE3_DIR}/blake3_sse2_x86-64_unix.S
  ${KELVRA_BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
  ${KELVRA_BLAKE3_DIR}/blake3_avx2_x86-64_unix.S
  ${KELVRA_BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
target_include_directories(kelvra_blake3 SYSTEM PUBLIC ${KELVRA_BLAKE3_DIR})
set_target_properties(kelvra_blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
