# The include check of one layer, run by the build before the layer's target
# (see QuorbelLayers.cmake): every include of the layer's files that names a
# folder of the source tree must be the layer's own file or one of ALLOWED
# (folders, "log", or single headers, "config/ini_text.h"). An include found
# beside the including file counts as its own. Fails naming each other one.
#   cmake -DLAYER=name -DROOT=<source> "-DFILES=a;b" "-DALLOWED=x;y" -DSTAMP=file
#         -P check_layer_includes.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT FILES)
    message(FATAL_ERROR "${LAYER}: no files to check")
endif()
set(failures)
foreach(file IN LISTS FILES)
    get_filename_component(folder ${file} DIRECTORY)
    file(RELATIVE_PATH shown ${ROOT} ${file})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
            continue()
        endif()
        set(quoted ${CMAKE_MATCH_1})
        set(header ${CMAKE_MATCH_2})
        if(quoted STREQUAL "\"" AND EXISTS ${folder}/${header})
            continue()  # beside the file
        endif()
        string(REGEX MATCH "^[^/]+" first "${header}")
        if(header MATCHES "/" AND IS_DIRECTORY ${ROOT}/${first})
            # A header of ours, through the source root.
            if(first IN_LIST ALLOWED OR header IN_LIST ALLOWED)
                continue()
            endif()
        elseif(quoted STREQUAL "<" OR header MATCHES "/" OR header IN_LIST ALLOWED)
            continue()  # a system or package header, or one named in ALLOWED
        endif()
        list(APPEND failures "${shown}: ${line}")
    endforeach()
endforeach()
if(failures)
    list(JOIN failures "\n  " text)
    list(JOIN ALLOWED ", " allowed)
    message(FATAL_ERROR "${LAYER} includes headers of layers above it "
                        "(it may include: ${allowed}):\n  ${text}")
endif()
file(TOUCH ${STAMP})
