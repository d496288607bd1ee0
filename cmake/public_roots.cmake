# Embeds Debian's public root certificates (ca-certificates) into kelvra_core as
# static text, so the TLS clients never depend on the files of the running machine.
set(KELVRA_PUBLIC_ROOTS_FILE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle of the public web PKI roots embedded into the engine")
if(NOT EXISTS ${KELVRA_PUBLIC_ROOTS_FILE})
  message(FATAL_ERROR "public roots ${KELVRA_PUBLIC_ROOTS_FILE} missing: install ca-certificates")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KELVRA_PUBLIC_ROOTS_FILE})
file(READ ${KELVRA_PUBLIC_ROOTS_FILE} KELVRA_PUBLIC_ROOTS_PEM)
configure_file(${PROJECT_SOURCE_DIR}/core/tls/public_roots.cpp.in
               ${PROJECT_BINARY_DIR}/generated/public_roots.cpp @ONLY)
target_sources(kelvra_core PRIVATE ${PROJECT_BINARY_DIR}/generated/public_roots.cpp)
