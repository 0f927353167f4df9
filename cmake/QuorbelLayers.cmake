# The layers' include check, part of the build: each layer's target waits for
# a check that its files include only headers of its own and of the layers
# below it, so that an upward include fails the build even when the header
# needs no code from above (the whole source root is on every include path,
# which is what keeps includes written as "log/logger.h").
#
# quorbel_layer_includes(TARGET FILES file... ALLOWED item...): ALLOWED holds
# folders of the source tree ("core") and single headers ("config/ini_text.h").
function(quorbel_layer_includes target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FILES;ALLOWED")
    set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes-checked)
    set(_script ${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.cmake)
    add_custom_command(OUTPUT ${_stamp}
        COMMAND ${CMAKE_COMMAND} -DLAYER=${target} -DROOT=${PROJECT_SOURCE_DIR}
                "-DFILES=${arg_FILES}" "-DALLOWED=${arg_ALLOWED}" -DSTAMP=${_stamp}
                -P ${_script}
        DEPENDS ${arg_FILES} ${_script}
        COMMENT "Checking the includes of ${target}"
        VERBATIM)
    add_custom_target(${target}_includes DEPENDS ${_stamp})
    set_target_properties(${target}_includes PROPERTIES QUORBEL_CHECKED_FILES "${arg_FILES}")
    add_dependencies(${target} ${target}_includes)
endfunction()

# The library's layers, each of which must have its include check. Checked
# once every folder has added its targets (see quorbel_assert_layer_checks).
set(QUORBEL_LAYERS quorbel_core quorbel_platform quorbel_ini quorbel_record quorbel_log
                   quorbel_config quorbel_devices quorbel_api)

# Configuring fails unless each layer's target waits for its include check
# and the check covers every source file of the target: a layer added without
# the check, a check unhooked from its target, or a source listed in the
# target but missing from the checked files would otherwise let an upward
# include through without a word. Together with the check script's own test
# (tests/layers/upward_include.cmake) this proves the layering, without
# relying on a build deciding by file times whether the check is due.
function(quorbel_assert_layer_checks)
    set(_failures)
    foreach(_layer IN LISTS QUORBEL_LAYERS)
        if(NOT TARGET ${_layer})
            list(APPEND _failures "${_layer}: no such target")
            continue()
        endif()
        get_target_property(_deps ${_layer} MANUALLY_ADDED_DEPENDENCIES)
        if(NOT _deps OR NOT "${_layer}_includes" IN_LIST _deps)
            list(APPEND _failures "${_layer}: does not depend on ${_layer}_includes")
            continue()
        endif()
        get_target_property(_checked ${_layer}_includes QUORBEL_CHECKED_FILES)
        get_target_property(_sources ${_layer} SOURCES)
        get_target_property(_source_dir ${_layer} SOURCE_DIR)
        if(NOT _sources)
            continue()  # header-only: its files are the headers it checks
        endif()
        foreach(_source IN LISTS _sources)
            if(_source MATCHES "^\\$<" OR _source MATCHES "\\.(rc|def|map)$")
                continue()
            endif()
            get_filename_component(_path ${_source} ABSOLUTE BASE_DIR ${_source_dir})
            string(FIND "${_path}" "${PROJECT_BINARY_DIR}/" _in_build)
            if(_in_build EQUAL 0)
                continue()  # generated
            endif()
            if(NOT _path IN_LIST _checked)
                file(RELATIVE_PATH _shown ${PROJECT_SOURCE_DIR} ${_path})
                list(APPEND _failures "${_layer}: ${_shown} is built but not checked")
            endif()
        endforeach()
    endforeach()
    if(_failures)
        list(JOIN _failures "\n  " _text)
        message(FATAL_ERROR "the layers' include checks are incomplete:\n  ${_text}")
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quorbel_assert_layer_checks)

# The files of one layer folder (and its subfolders).
function(quorbel_layer_files variable folder)
    file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h
         ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    list(FILTER _files EXCLUDE REGEX "/CMakeLists.txt$")
    set(${variable} ${_files} PARENT_SCOPE)
endfunction()
