# Release builds ship every binary of the kiosk folder (the library, kioskctl,
# the simulated drivers) fully stripped: no symbol table, no debug info. The
# debug info of each goes into a file of its own, found through the binary's
# .gnu_debuglink, under build/NAME/debug/ at the binary's path in the kiosk
# folder (the bill printer driver and the library are both Quorbel.dll), and
# is installed beside the binary.
option(QUORBEL_SPLIT_DEBUG_INFO "Strip the kiosk folder's binaries, keeping their debug info in separate files" OFF)
set(QUORBEL_DEBUG_DIR ${CMAKE_BINARY_DIR}/debug)

if(QUORBEL_SPLIT_DEBUG_INFO)
    # Every object is compiled with debug info, so that each debug file covers
    # all of its binary's own code, whatever layer it comes from.
    add_compile_options(-g)
endif()

# quorbel_split_debug_info(TARGET FOLDER): TARGET's file, in FOLDER of the
# kiosk folder ("." for its top), is stripped after each link, its debug info
# kept in ${QUORBEL_DEBUG_DIR}/FOLDER/<file>.debug. Nothing unless
# QUORBEL_SPLIT_DEBUG_INFO is on.
function(quorbel_split_debug_info target folder)
    if(NOT QUORBEL_SPLIT_DEBUG_INFO)
        return()
    endif()
    set(_debug ${QUORBEL_DEBUG_DIR}/${folder}/$<TARGET_FILE_NAME:${target}>.debug)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DOBJDUMP=${CMAKE_OBJDUMP}
                -DFILE=$<TARGET_FILE:${target}> -DDEBUG_FILE=${_debug}
                -P ${PROJECT_SOURCE_DIR}/cmake/split_debug_info.cmake
        VERBATIM)
    set_property(GLOBAL APPEND PROPERTY QUORBEL_SPLIT_TARGETS ${target})
    set_property(TARGET ${target} PROPERTY QUORBEL_KIOSK_FOLDER ${folder})
endfunction()
