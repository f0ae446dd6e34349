# One place for the compile flags every Kovra target shares.
add_library(kovra_flags INTERFACE)
target_compile_options(kovra_flags INTERFACE -Wall -Wextra)
if(KOVRA_WERROR)
  target_compile_options(kovra_flags INTERFACE -Werror)
endif()
if(KOVRA_SANITIZE)
  target_compile_options(kovra_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
  target_link_options(kovra_flags INTERFACE -fsanitize=address,undefined)
endif()
