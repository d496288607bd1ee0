# Project-wide warning set; applied per target with kelvra_warnings(<target>).
function(kelvra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()
