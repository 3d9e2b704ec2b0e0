# Strict warnings for our own sources only: JUCE's module sources compile inside the same targets.
add_library(shardveil_warnings INTERFACE)
target_compile_options(shardveil_warnings INTERFACE -ffp-contract=off)

set(SHARDVEIL_WARNING_FLAGS -Wall -Wextra -Werror -Wshadow -Wno-missing-field-initializers)

function(shardveil_strict_sources)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${SHARDVEIL_WARNING_FLAGS}")
endfunction()

if(SHARDVEIL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
