# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wno-missing-field-initializers)
if(KELVO_WERROR)
  add_compile_options(-Werror)
endif()

if(KELVO_SANITIZE STREQUAL "address-undefined")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KELVO_SANITIZE STREQUAL "thread")
  # Unoptimised code under this sanitizer takes seconds to make and drop one
  # large picture, past the capture's own time limit; -O1 keeps every report.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
elseif(KELVO_SANITIZE STREQUAL "")
  # The hardening Debian builds its packages with; the sanitizers check more.
  add_compile_options(-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection)
  add_link_options(-Wl,-z,relro,-z,now)
else()
  message(FATAL_ERROR "unknown KELVO_SANITIZE value: ${KELVO_SANITIZE}")
endif()

if(KELVO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
