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
    add_dependencies(${target} ${target}_includes)
endfunction()

# The files of one layer folder (and its subfolders).
function(quorbel_layer_files variable folder)
    file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h
         ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    list(FILTER _files EXCLUDE REGEX "/CMakeLists.txt$")
    set(${variable} ${_files} PARENT_SCOPE)
endfunction()
