# Strict warnings for our own sources only: JUCE's module sources compile inside the same targets.
add_library(shardveil_warnings INTERFACE)
target_compile_options(shardveil_warnings INTERFACE -ffp-contract=off)

set(SHARDVEIL_WARNING_FLAGS -Wall -Wextra -Werror -Wshadow -Wno-missing-field-initializers)

function(shardveil_strict_sources)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${SHARDVEIL_WARNING_FLAGS}")
endfunction()

# Sanitizer builds cover JUCE too, so a fault in how we drive it shows up where it happens.
# -g1 keeps line numbers in the reports at little build cost.
string(TOLOWER "${SHARDVEIL_SANITIZE}" shardveil_sanitize)
if(shardveil_sanitize STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=thread)
elseif(SHARDVEIL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=address,undefined)
endif()
