# The layers link only downwards. Run as
#   cmake -DLINKS=FILE -P check_links.cmake
# FILE has one line per target, "TARGET: LINKED;LINKED;...", the target's own
# and interface links as the build has them. Each layer's links, followed
# through every target they name, must reach no layer above it nor the
# host-only platform; the shared library reaches every layer and no host-only
# code.

cmake_minimum_required(VERSION 3.25)

set(layers quorbel_core quorbel_platform quorbel_ini quorbel_record quorbel_log quorbel_config
    quorbel_devices quorbel_api)
set(host_only quorbel_host_platform)

file(STRINGS ${LINKS} lines)
set(known)
foreach(line IN LISTS lines)
    string(REGEX MATCH "^([^:]+): ?(.*)$" _ "${line}")
    set(links_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    list(APPEND known ${CMAKE_MATCH_1})
endforeach()

# Every target of ours that target reaches through its links.
function(reach target out)
    set(seen)
    set(queue ${links_${target}})
    while(queue)
        list(POP_FRONT queue next)
        # $<LINK_ONLY:x> and the like: the target inside.
        string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" next "${next}")
        if(next IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${next})
        if(next IN_LIST known)
            list(APPEND queue ${links_${next}})
        endif()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

set(failures)
set(below)
foreach(layer IN LISTS layers)
    if(NOT layer IN_LIST known)
        message(FATAL_ERROR "no links listed for ${layer}")
    endif()
    reach(${layer} reached)
    foreach(other IN LISTS layers host_only)
        if(other IN_LIST reached AND NOT other IN_LIST below)
            list(APPEND failures "${layer} links ${other}, which is not below it")
        endif()
    endforeach()
    message(STATUS "${layer}: reaches ${reached}")
    list(APPEND below ${layer})
endforeach()

reach(quorbel reached)
foreach(layer IN LISTS layers)
    if(NOT layer IN_LIST reached)
        list(APPEND failures "the shared library does not link ${layer}")
    endif()
endforeach()
foreach(other IN LISTS host_only)
    if(other IN_LIST reached)
        list(APPEND failures "the shared library links the host-only ${other}")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "layers link upwards:\n  ${text}")
endif()
