# Sanitizers through one cache option, set on each target by a function
# (compile and link options), never through the global compiler flags:
#
#   QUORBEL_SANITIZE=address,undefined           (linux-asan)
#   QUORBEL_SANITIZE=thread                      (linux-tsan)
#   QUORBEL_SANITIZE=fuzzer,address,undefined    (linux-fuzz, clang)
#
# "fuzzer" instruments the code for libFuzzer's coverage (fuzzer-no-link);
# only the fuzz targets link libFuzzer itself (fuzz/CMakeLists.txt). Empty:
# no sanitizer.

set(QUORBEL_SANITIZE "" CACHE STRING
    "Sanitizers for every target, comma-separated: address, undefined, thread, fuzzer")

set(QUORBEL_SANITIZE_COMPILE_FLAGS "")
set(QUORBEL_SANITIZE_LINK_FLAGS "")
if(QUORBEL_SANITIZE)
    string(REPLACE "," ";" _sanitizers "${QUORBEL_SANITIZE}")
    set(_compile ${_sanitizers})
    list(TRANSFORM _compile REPLACE "^fuzzer$" "fuzzer-no-link")
    set(_link ${_sanitizers})
    list(REMOVE_ITEM _link fuzzer)
    list(JOIN _compile "," _compile)
    list(JOIN _link "," _link)
    set(QUORBEL_SANITIZE_COMPILE_FLAGS -fsanitize=${_compile} -fno-omit-frame-pointer)
    if("address" IN_LIST _sanitizers OR "undefined" IN_LIST _sanitizers)
        # A finding ends the program, so that a test fails on it.
        list(APPEND QUORBEL_SANITIZE_COMPILE_FLAGS -fno-sanitize-recover=all)
    endif()
    if(_link)
        set(QUORBEL_SANITIZE_LINK_FLAGS -fsanitize=${_link})
    endif()
endif()

# quorbel_sanitize(TARGET...): the sanitizers on these targets' C and C++
# code and on their link.
function(quorbel_sanitize)
    if(NOT QUORBEL_SANITIZE)
        return()
    endif()
    foreach(_target IN LISTS ARGN)
        get_target_property(_type ${_target} TYPE)
        if(_type STREQUAL "INTERFACE_LIBRARY")
            continue()
        endif()
        target_compile_options(${_target} PRIVATE
            $<$<COMPILE_LANGUAGE:C,CXX>:${QUORBEL_SANITIZE_COMPILE_FLAGS}>)
        if(NOT _type STREQUAL "OBJECT_LIBRARY" AND NOT _type STREQUAL "STATIC_LIBRARY")
            target_link_options(${_target} PRIVATE ${QUORBEL_SANITIZE_LINK_FLAGS})
        endif()
    endforeach()
endfunction()

# quorbel_sanitize_tree(DIRECTORY): quorbel_sanitize on every target that
# DIRECTORY and the folders below it define, so that none is forgotten (the
# library, the simulated drivers, the fault shim, tools, tests, benchmarks).
# Called once, after every folder is added. Third-party sources built here
# (GoogleTest, for the cross build) are left alone.
function(quorbel_sanitize_tree directory)
    if(NOT QUORBEL_SANITIZE)
        return()
    endif()
    get_property(_targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_target IN LISTS _targets)
        get_target_property(_type ${_target} TYPE)
        if(_type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
            quorbel_sanitize(${_target})
        endif()
    endforeach()
    get_property(_folders DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(_folder IN LISTS _folders)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${_folder}" NORMALIZE _ours)
        if(_ours)
            quorbel_sanitize_tree(${_folder})
        endif()
    endforeach()
endfunction()
