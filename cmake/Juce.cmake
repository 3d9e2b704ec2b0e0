# JUCE: Debian's juce-modules-source (7.0.5) when installed, else JUCE 8.0.12 from its public repository.
find_package(JUCE CONFIG QUIET)
if(JUCE_FOUND)
    message(STATUS "Shardveil: using installed JUCE ${JUCE_VERSION}")
else()
    message(STATUS "Shardveil: no installed JUCE, fetching JUCE 8.0.12")
    include(FetchContent)
    FetchContent_Declare(JUCE
        GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
        GIT_TAG 8.0.12
        GIT_SHALLOW TRUE)
    FetchContent_MakeAvailable(JUCE)
endif()

# Every module the plug-in uses, compiled once into the shared-code target.
add_library(shardveil_juce_modules INTERFACE)
target_link_libraries(shardveil_juce_modules INTERFACE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_audio_basics
    juce::juce_audio_processors)
if(TARGET juce::juce_audio_processors_headless)
    target_link_libraries(shardveil_juce_modules INTERFACE juce::juce_audio_processors_headless)
endif()

# Installs the built bundle into the user's VST3 folder: cmake --build <dir> --target install-vst3
function(shardveil_add_install_target format_target)
    get_target_property(artefact ${format_target} JUCE_PLUGIN_ARTEFACT_FILE)
    if(APPLE)
        set(dest "$ENV{HOME}/Library/Audio/Plug-Ins/VST3")
    else()
        set(dest "$ENV{HOME}/.vst3")
    endif()
    add_custom_target(install-vst3
        COMMAND ${CMAKE_COMMAND} -E make_directory "${dest}"
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${dest}/Shardveil.vst3"
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${artefact}" "${dest}/Shardveil.vst3"
        COMMAND ${CMAKE_COMMAND} -E echo "Installed ${dest}/Shardveil.vst3"
        DEPENDS ${format_target}
        VERBATIM)
endfunction()
